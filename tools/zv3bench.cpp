// zv3bench: the cost of every export of zv3.dll against an empty function
// that takes the same block and removes it, both called the same way (by
// pointer, through the host-side thunk) in the same run.
//
//   zv3bench [--calls N] [--cw=HEX] [--dll=PATH]
// Prints one line per export: nanoseconds per call for the export and for
// the empty function, and their ratio.  The calls run under x87 control
// word 0x027F (53 bits, to nearest, as a Windows thread starts) unless
// --cw gives another.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostcall/export_rows.h"
#include "hostcall/hostcall.h"

// Empty callee-pops functions for blocks of 0 to 13 words.
extern "C" void empty_block_0(), empty_block_1(), empty_block_2(), empty_block_3(), empty_block_4(),
    empty_block_5(), empty_block_6(), empty_block_7(), empty_block_8(), empty_block_9(), empty_block_10(),
    empty_block_11(), empty_block_12(), empty_block_13();
__asm__(
    ".text\n"
    "_empty_block_0: ret\n"
    "_empty_block_1: ret $4\n"
    "_empty_block_2: ret $8\n"
    "_empty_block_3: ret $12\n"
    "_empty_block_4: ret $16\n"
    "_empty_block_5: ret $20\n"
    "_empty_block_6: ret $24\n"
    "_empty_block_7: ret $28\n"
    "_empty_block_8: ret $32\n"
    "_empty_block_9: ret $36\n"
    "_empty_block_10: ret $40\n"
    "_empty_block_11: ret $44\n"
    "_empty_block_12: ret $48\n"
    "_empty_block_13: ret $52\n");

namespace {

void (*const empty_blocks[])() = {empty_block_0, empty_block_1, empty_block_2,  empty_block_3, empty_block_4,
                                  empty_block_5, empty_block_6, empty_block_7,  empty_block_8, empty_block_9,
                                  empty_block_10, empty_block_11, empty_block_12, empty_block_13};

// Nanoseconds per call, the best of five rounds of `calls` calls.
double time_calls(const void* fn, const std::vector<uint32_t>& words, int calls, uint16_t cw) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    host::CallRecord record{};
    record.cw_set = cw;
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        QueryPerformanceCounter(&start);
        for (int i = 0; i < calls; ++i)
            host::zv3_call(fn, words.data(), static_cast<uint32_t>(words.size()), &record);
        QueryPerformanceCounter(&end);
        best = std::min(best, 1e9 * static_cast<double>(end.QuadPart - start.QuadPart) /
                                  static_cast<double>(frequency.QuadPart) / calls);
    }
    return best;
}

// A block of ordinary operands for a row, from the words its "returns"
// names: 1.5 for each real D(k), 3 for each 32-bit I(k) (a divisor, a
// number of places, a count of seconds), a present-day time for each L(k);
// zero in the words it never reads.
std::vector<uint32_t> ordinary_block(const host::ExportRow& row) {
    std::vector<uint32_t> words(row.words, 0);
    const std::string returns = row.returns;
    for (size_t at = 0; at + 2 < returns.size(); ++at) {
        const char type = returns[at];
        const bool starts_name = at == 0 || !(std::isalnum(static_cast<unsigned char>(returns[at - 1])) ||
                                             returns[at - 1] == '_');
        if (!starts_name || returns[at + 1] != '(' || (type != 'D' && type != 'I' && type != 'L')) continue;
        const size_t k = std::strtoul(returns.c_str() + at + 2, nullptr, 10);
        if (type == 'D') {
            words.at(k) = 0;
            words.at(k + 1) = 0x3FF80000;  // 1.5
        } else if (type == 'L') {
            words.at(k) = 1700000000;
            words.at(k + 1) = 0;
        } else {
            words.at(k) = 3;
        }
    }
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 100000;
    uint16_t cw = host::cw_double;
    std::string dll = host::library_path();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) calls = std::atoi(argv[++i]);
        else if (std::strncmp(argv[i], "--cw=", 5) == 0) cw = static_cast<uint16_t>(std::strtoul(argv[i] + 5, nullptr, 16));
        else if (std::strncmp(argv[i], "--dll=", 6) == 0) dll = argv[i] + 6;
    }
    const HMODULE library = LoadLibraryA(dll.c_str());
    if (library == nullptr) {
        std::fprintf(stderr, "zv3bench: cannot load %s\n", dll.c_str());
        return 1;
    }
    std::printf("%-30s %10s %10s %7s\n", "export", "ns/call", "empty", "ratio");
    for (const host::ExportRow& row : host::export_rows) {
        const std::vector<uint32_t> words = ordinary_block(row);
        const std::string name = std::string(host::name_prefix) + row.tag;
        const double t = time_calls(reinterpret_cast<const void*>(GetProcAddress(library, name.c_str())), words, calls, cw);
        const double empty = time_calls(reinterpret_cast<const void*>(empty_blocks[row.words]), words, calls, cw);
        std::printf("%-30s %10.1f %10.1f %7.2f\n", name.c_str(), t, empty, t / empty);
    }
    return 0;
}

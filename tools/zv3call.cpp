// zv3call: call one export of zv3.dll the way a host does and show what
// came back.
//
//   zv3call [--precision=53|64] [--cw=HEX] [--dll=PATH] TAG-or-NAME [ARG...]
//
// The call runs under the x87 control word of a Windows thread (53-bit
// precision) or, with --precision=64, with 64-bit precision; --cw=HEX sets
// the whole control word.  It prints the result, whether the stack came
// back balanced, and the x87 exception flags the call raised.
//   zv3call --list
//
// Each ARG fills the next words of the block: d:REAL (two words, binary64),
// i:INT32, l:INT64 (two words, low first), w:WORD (a raw 32-bit word, also
// in hex as w:0x...).  Words left over are zero.
#include <windows.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostcall/export_rows.h"
#include "hostcall/hostcall.h"

namespace {

using host::export_rows;
using host::ExportRow;

constexpr int usage_error = 2;

[[noreturn]] void fail(int code, const std::string& message) {
    std::fprintf(stderr, "zv3call: %s\n", message.c_str());
    std::exit(code);
}

const ExportRow* find_row(const std::string& name) {
    const std::string prefix = host::name_prefix;
    const std::string tag = name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
    for (const ExportRow& row : export_rows)
        if (tag == row.tag) return &row;
    return nullptr;
}

// Appends the words of one typed argument; false if it is malformed.
bool append_argument(const std::string& arg, std::vector<uint32_t>& words) {
    if (arg.size() < 3 || arg[1] != ':') return false;
    const char* text = arg.c_str() + 2;
    char* end = nullptr;
    errno = 0;
    switch (arg[0]) {
    case 'd': {
        const double d = std::strtod(text, &end);
        if (*end != '\0' || (errno == ERANGE && d != 0 && std::abs(d) > 1)) return false;
        const uint64_t bits = host::bits_of(d);
        words.push_back(static_cast<uint32_t>(bits));
        words.push_back(static_cast<uint32_t>(bits >> 32));
        return true;
    }
    case 'i': {
        const long long v = std::strtoll(text, &end, 10);
        if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
        words.push_back(static_cast<uint32_t>(v));
        return true;
    }
    case 'l': {
        const long long v = std::strtoll(text, &end, 10);
        if (*end != '\0' || errno == ERANGE) return false;
        words.push_back(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        words.push_back(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
        return true;
    }
    case 'w': {
        if (*text == '-' || *text == '+') return false;
        const unsigned long long v = std::strtoull(text, &end, 0);
        if (*end != '\0' || errno == ERANGE || v > UINT32_MAX) return false;
        words.push_back(static_cast<uint32_t>(v));
        return true;
    }
    default:
        return false;
    }
}

std::string shortest(double d) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, r.ptr);
}

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    return s;
}

void list_exports() {
    std::printf("%-29s %5s  %-7s  %s\n", "name", "words", "removes", "result");
    for (const ExportRow& row : export_rows)
        std::printf("%s%s %5d  %-7s  %s\n", host::name_prefix, row.tag, row.words,
                    row.caller_removes ? "caller" : "callee", row.result);
}

int call_export(const ExportRow& row, const std::vector<uint32_t>& words, uint16_t cw, const std::string& dll) {
    const HMODULE library = LoadLibraryA(dll.c_str());
    if (library == nullptr) fail(1, "cannot load " + dll + " (error " + std::to_string(GetLastError()) + ")");
    const std::string name = std::string(host::name_prefix) + row.tag;
    const FARPROC fn = GetProcAddress(library, name.c_str());
    if (fn == nullptr) fail(1, dll + " does not export " + name);

    const host::CallRecord r = host::call(fn, words, cw);
    const bool caller_removes = row.caller_removes;
    std::printf("%s  (%d word%s, %s removes, %s, x87 control word %04X)\n", name.c_str(), row.words,
                row.words == 1 ? "" : "s", caller_removes ? "caller" : "callee", row.result, cw);

    const std::string result = row.result;
    bool ok = true;
    if (result == "real") {
        uint64_t bits = 0;
        if (r.x87_pushed() != 1) {
            std::printf("result: missing (%d values left on the x87 stack)\n", r.x87_pushed());
            ok = false;
        } else if (!host::st0_as_binary64(r.st0, &bits)) {
            std::printf("result: st(0) does not hold a binary64\n");
            ok = false;
        } else {
            std::printf("result: %s (0x%016" PRIX64 ")\n", shortest(host::double_of(bits)).c_str(), bits);
        }
    } else if (result == "int32") {
        std::printf("result: %" PRId32 " (0x%08" PRIX32 ")\n", static_cast<int32_t>(r.eax), r.eax);
    } else if (result == "int64") {
        const uint64_t v = uint64_t{r.edx} << 32 | r.eax;
        std::printf("result: %" PRId64 " (0x%016" PRIX64 ")\n", static_cast<int64_t>(v), v);
    } else {
        const auto* text = reinterpret_cast<const wchar_t*>(r.eax);
        std::printf("result: \"%s\"\n", text ? utf8(text).c_str() : "(null)");
    }

    const int expected_change = caller_removes ? -4 * row.words : 0;
    if (r.stack_change() == expected_change) {
        std::printf("stack: balanced (%s removed %d bytes)\n", caller_removes ? "caller" : "callee", 4 * row.words);
    } else {
        std::printf("stack: UNBALANCED (esp moved by %d bytes, expected %d)\n", r.stack_change(), expected_change);
        ok = false;
    }
    if (r.cw_after != cw) {
        std::printf("x87 control word changed to %04X\n", r.cw_after);
        ok = false;
    }
    static const char* const flag_names[] = {"invalid", "denormal", "zero-divide", "overflow", "underflow", "inexact"};
    std::string flags;
    for (int bit = 0; bit < 6; ++bit)
        if (r.flags_raised() & (1 << bit)) flags += std::string(flags.empty() ? "" : ", ") + flag_names[bit];
    std::printf("x87 flags raised: %s\n", flags.empty() ? "none" : flags.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Run the call at 53-bit precision, as a Windows thread starts, unless asked otherwise.
    uint16_t cw = static_cast<uint16_t>((host::control_word() & ~0x0300) | 0x0200);
    std::string dll = host::library_path();
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        if (option == "--list") {
            list_exports();
            return 0;
        } else if (option == "--precision=53") {
            cw = static_cast<uint16_t>((cw & ~0x0300) | 0x0200);
        } else if (option == "--precision=64") {
            cw = static_cast<uint16_t>(cw | 0x0300);
        } else if (option.rfind("--cw=", 0) == 0) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(option.c_str() + 5, &end, 16);
            if (*end != '\0' || end == option.c_str() + 5 || v > 0xFFFF) fail(usage_error, "malformed control word " + option);
            cw = static_cast<uint16_t>(v);
        } else if (option.rfind("--dll=", 0) == 0) {
            dll = option.substr(6);
        } else if (option == "--help") {
            std::printf("usage: zv3call [--precision=53|64] [--cw=HEX] [--dll=PATH] TAG-or-NAME [d:REAL|i:INT32|l:INT64|w:WORD]...\n"
                        "       zv3call --list\n");
            return 0;
        } else {
            fail(usage_error, "unknown option " + option + " (try --help)");
        }
    }
    if (i == argc) fail(usage_error, "no export named (try --list)");
    const ExportRow* row = find_row(argv[i]);
    if (row == nullptr) fail(usage_error, std::string("no export named ") + argv[i] + " (try --list)");

    std::vector<uint32_t> words;
    for (++i; i < argc; ++i)
        if (!append_argument(argv[i], words))
            fail(usage_error, std::string("malformed argument ") + argv[i] +
                                  " (expected d:REAL, i:INT32, l:INT64 or w:WORD)");
    if (static_cast<int>(words.size()) > row->words)
        fail(usage_error, "the arguments fill " + std::to_string(words.size()) + " words, but " + row->tag +
                              " takes " + std::to_string(row->words));
    words.resize(row->words, 0);
    return call_export(*row, words, cw, dll);
}

// zv3bench: the cost of every export of zv3.dll, called directly through
// its own prototype with nothing between the calls, beside an empty
// function of the same convention, block and result kind (the physical
// limit of a call); and natural-log beside the old x87 sequence and the C
// runtime's log on sets of operands.  Or, with --loads, the cost of
// loading and unloading the library.  Run zv3bench --help for the options
// and exit codes.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/names.h"
#include "hostcall/export_rows.h"
#include "hostcall/hostcall.h"
#include "program/options.h"
#include "program/program.h"
#include "reference/natural_log_hard_operands.h"

// Empty functions, one for each kind of result (real or word), convention
// (stdcall or cdecl), block of 0 to 13 words, and word of the block they
// read: a real one loads the real that starts at that word (or 1.0, at word
// 13 or where no real fits), a word one takes that word (or 0) into eax
// and edx.  Each starts a 16-byte block of its own, as a function a
// compiler lays out does.  empty_functions[real][cdecl][words][word].
extern "C" const void* const empty_functions[2][2][14][14];
__asm__(
    ".text\n"
    ".macro zv3bench_empty kind, convention, words, at\n"
    ".balign 16\n"
    "_zv3bench_empty_\\kind\\()_\\convention\\()_\\words\\()_\\at:\n"
    ".if \\kind\n"
    " .if \\at + 2 <= \\words\n"
    " fldl 4 + 4 * \\at(%esp)\n"
    " .else\n"
    " fld1\n"
    " .endif\n"
    ".else\n"
    " .if \\at + 1 <= \\words\n"
    " movl 4 + 4 * \\at(%esp), %eax\n"
    " .else\n"
    " xorl %eax, %eax\n"
    " .endif\n"
    " movl %eax, %edx\n"
    ".endif\n"
    ".if \\convention\n"
    " ret\n"
    ".else\n"
    " ret $(4 * \\words)\n"
    ".endif\n"
    ".endm\n"
    ".macro zv3bench_row kind, convention, words\n"
    ".irp at, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13\n"
    " zv3bench_empty \\kind, \\convention, \\words, \\at\n"
    ".endr\n"
    ".endm\n"
    ".macro zv3bench_entries kind, convention, words\n"
    ".irp at, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13\n"
    " .long _zv3bench_empty_\\kind\\()_\\convention\\()_\\words\\()_\\at\n"
    ".endr\n"
    ".endm\n"
    ".irp words, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13\n"
    " zv3bench_row 0, 0, \\words\n"
    " zv3bench_row 0, 1, \\words\n"
    " zv3bench_row 1, 0, \\words\n"
    " zv3bench_row 1, 1, \\words\n"
    ".endr\n"
    ".section .rdata,\"dr\"\n"
    ".balign 4\n"
    "_empty_functions:\n"
    ".irp kind, 0, 1\n"
    ".irp convention, 0, 1\n"
    ".irp words, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13\n"
    " zv3bench_entries \\kind, \\convention, \\words\n"
    ".endr\n"
    ".endr\n"
    ".endr\n"
    ".text\n"
);

// The natural logarithm as the library computed it before it was correctly
// rounded: the x87's fyl2x times ln 2.  Caller removes its block of 2
// words, like the export.
extern "C" double __cdecl old_natural_log(double);
__asm__(
    ".text\n"
    ".balign 16\n"
    "_old_natural_log:\n"
    "    fldln2\n"
    "    fldl 4(%esp)\n"
    "    fyl2x\n"
    "    ret\n");

namespace {

const char usage[] =
    "usage: zv3bench [--calls=N] [--repeats=N] [--cw=HEX] [--dll=PATH]\n"
    "       zv3bench --loads=N [--dll=PATH]...\n"
    "\n"
    "Times every export of zv3.dll called directly through its own prototype,\n"
    "with nothing between the calls, beside an empty function of the same\n"
    "convention, block size and kind of result (the physical limit of a call):\n"
    "throughput (independent calls) and latency (each call's operand waiting\n"
    "for the last call's result), in time-stamp counter ticks a call and as a\n"
    "ratio to the empty function.  Then natural-log on sets of 4096 operands\n"
    "beside the empty function, the x87's fldln2/fyl2x sequence the library\n"
    "used before, and the C runtime's log (msvcrt.dll).  Everything timed is\n"
    "interleaved in a shuffled order in every repetition; the figures are the\n"
    "medians of the repetitions.  Pin zv3bench to one processor (taskset, or\n"
    "start /affinity) for steady figures.\n"
    "\n"
    "Before anything is timed, each function is called once on each of its\n"
    "operands under the control word; a call that traps is reported, as\n"
    "zv3call reports it, and that function is not timed.\n"
    "\n"
    "  --calls=N     calls a timed round (default 4096)\n"
    "  --repeats=N   repetitions, of which the median is shown (default 15)\n"
    "  --cw=HEX      x87 control word for the calls (default 027F: 53 bits, to\n"
    "                nearest, every exception masked, as a Windows thread starts)\n"
    "  --dll=PATH    the zv3.dll to time (default: the one beside zv3bench)\n"
    "  --loads=N     time N LoadLibrary + FreeLibrary cycles instead, of each\n"
    "                --dll given in turn, so that two builds compare in one run,\n"
    "                and say whether each was loaded at its preferred base\n"
    "  --version     the version of zv3bench\n"
    "  -h, --help    this text (also /? and -?)\n"
    "\n"
    "Figures from an emulated x87 (qemu-i386 and the like) say nothing about a\n"
    "Windows host; zv3bench says so when it finds one.\n"
    "\n"
    "Exit codes: 0 timed; 1 a call trapped or raised another exception under\n"
    "the control word (reported; the rest timed); 2 a usage error, nothing\n"
    "timed; 3 a DLL could not be loaded or lacks an export.\n";

constexpr int timed = 0, trapped = 1, usage_error = 2, library_missing = 3;

using program::fail;

// What the command line asks for.
struct Options {
    int calls = 4096, repeats = 15, loads = 0;
    uint16_t cw = host::cw_double;
    std::vector<std::string> dlls;
};

// The command line read into Options (tools/program/options.h); --help and
// --version answered at once.
Options read_options(const std::vector<std::string>& args) {
    const char* const count = "a whole number from 1 to 1000000000";
    const program::CommandLine line(args,
                                    {{"--calls", count},
                                     {"--repeats", count},
                                     {"--loads", count},
                                     {"--cw", "a control word in hex (--cw=027F)"},
                                     {"--dll", "a path", true}},
                                    usage_error);
    if (line.asks_for_help()) {
        std::fputs(usage, stdout);
        std::exit(timed);
    }
    if (line.asks_for_version()) {
        std::printf("zv3bench %s\n", program::version_and_revision().c_str());
        std::exit(timed);
    }
    if (!line.operands().empty()) fail(usage_error, "unexpected argument " + line.operands()[0] + " (try --help)");
    const char* const alone = "--loads times loading alone, with no calls";
    for (const char* other : {"--calls", "--repeats", "--cw"}) line.refuse_together("--loads", other, alone);
    Options o;
    constexpr uint64_t most = 1000000000;
    if (line.has("--calls")) o.calls = static_cast<int>(line.whole_number("--calls", 1, most));
    if (line.has("--repeats")) o.repeats = static_cast<int>(line.whole_number("--repeats", 1, most));
    if (line.has("--loads")) o.loads = static_cast<int>(line.whole_number("--loads", 1, most));
    if (line.has("--cw")) o.cw = static_cast<uint16_t>(line.hex_number("--cw", 0xFFFF));
    o.dlls = line.values("--dll");
    if (o.loads == 0 && o.dlls.size() > 1) fail(usage_error, "one --dll at a time, except with --loads");
    return o;
}

// The base a DLL's file asks to be loaded at (its header's ImageBase), read
// from the file mapped as data; 0 where it cannot be read.
uintptr_t preferred_base(const std::string& path) {
    const HMODULE data = LoadLibraryExW(program::wide(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (data == nullptr) return 0;
    // The handle of a data file is its view's address with a low bit set.
    const auto* file = reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(data) & ~uintptr_t{3});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(file + dos->e_lfanew);
    const uintptr_t base = dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE
                               ? nt->OptionalHeader.ImageBase
                               : 0;
    FreeLibrary(data);
    return base;
}

// Microseconds per LoadLibrary + FreeLibrary cycle of each DLL, the
// cycles of the DLLs interleaved so that they meet the same conditions;
// then where each was loaded.  A DLL moved from its preferred base has its
// relocations applied at every load, which is part of its cost.
void time_loads(const std::vector<std::string>& dlls, int cycles) {
    std::vector<double> total(dlls.size(), 0.0);
    std::vector<uintptr_t> loaded_at(dlls.size(), 0);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < cycles; ++i) {
        for (size_t d = 0; d < dlls.size(); ++d) {
            QueryPerformanceCounter(&start);
            const HMODULE library = host::load_library(dlls[d]);
            if (library == nullptr) fail(library_missing, "cannot load " + program::shown(dlls[d]) + ": " + host::windows_error_text(GetLastError(), program::shown(dlls[d])));
            FreeLibrary(library);
            QueryPerformanceCounter(&end);
            total[d] += static_cast<double>(end.QuadPart - start.QuadPart);
            if (i == 0) loaded_at[d] = reinterpret_cast<uintptr_t>(library);
        }
    }
    std::printf("%-50s %12s %7s\n", "library", "us/cycle", "ratio");
    for (size_t d = 0; d < dlls.size(); ++d) {
        const double us = 1e6 * total[d] / static_cast<double>(frequency.QuadPart) / cycles;
        std::printf("%-50s %12.1f %7.2f\n", program::shown(dlls[d]).c_str(), us, total[d] / total[0]);
    }
    std::printf("%d load and unload cycles of each, interleaved; ratio: a cycle over one of the first DLL\n", cycles);
    for (size_t d = 0; d < dlls.size(); ++d) {
        const uintptr_t wanted = preferred_base(dlls[d]);
        const std::string name = program::shown(dlls[d]);
        if (wanted == 0)
            std::printf("%s: loaded at 0x%08lX; its preferred base could not be read\n", name.c_str(),
                        static_cast<unsigned long>(loaded_at[d]));
        else if (loaded_at[d] == wanted)
            std::printf("%s: loaded at its preferred base 0x%08lX\n", name.c_str(), static_cast<unsigned long>(wanted));
        else
            std::printf("%s: moved from its preferred base 0x%08lX to 0x%08lX, its relocations applied at each load\n",
                        name.c_str(), static_cast<unsigned long>(wanted), static_cast<unsigned long>(loaded_at[d]));
    }
}

// The time-stamp counter.  A round is thousands of calls, so reading it
// without a fence costs nothing that shows.
inline uint64_t ticks() {
    uint32_t low, high;
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
    return uint64_t{high} << 32 | low;
}

// The result kinds as the caller receives them.
using Text = const wchar_t*;

constexpr bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// A prototype's parameters: a double where a real starts, a 32-bit word
// elsewhere, so that a call stores each real as one 8-byte value (as a
// compiled host does), which the callee's 8-byte load then takes straight
// from the store.
template <class... A>
struct Parameters {};
template <int W, uint32_t Reals, int K = 0, class... A>
struct ParametersOf {
    static auto pick() {
        if constexpr (K >= W)
            return Parameters<A...>{};
        else if constexpr ((Reals >> K) & 1)
            return typename ParametersOf<W, Reals, K + 2, A..., double>::type{};
        else
            return typename ParametersOf<W, Reals, K + 1, A..., uint32_t>::type{};
    }
    using type = decltype(pick());
};

template <class T>
inline T parameter(const uint32_t* w) {
    T v;
    std::memcpy(&v, w, sizeof v);
    return v;
}

// A direct call of fn through its prototype: the block's words read as
// the parameters.
template <class R, bool Cdecl, class... A>
struct Prototype {
    static constexpr int words[] = {0, static_cast<int>(sizeof(A) / 4)...};
    template <size_t... I>
    static R call(const void* fn, const uint32_t* w, std::index_sequence<I...>) {
        constexpr auto offsets = [] {
            std::array<int, sizeof...(A) + 1> o{};
            for (size_t i = 1; i <= sizeof...(A); ++i) o[i] = o[i - 1] + words[i];
            return o;
        }();
        if constexpr (Cdecl)
            return reinterpret_cast<R(__cdecl*)(A...)>(fn)(parameter<A>(w + offsets[I])...);
        else
            return reinterpret_cast<R(__stdcall*)(A...)>(fn)(parameter<A>(w + offsets[I])...);
    }
    static R call(const void* fn, const uint32_t* w) { return call(fn, w, std::index_sequence_for<A...>{}); }
};
template <class R, bool Cdecl, class P>
struct PrototypeOf;
template <class R, bool Cdecl, class... A>
struct PrototypeOf<R, Cdecl, Parameters<A...>> {
    using type = Prototype<R, Cdecl, A...>;
};

// A result taken and dropped: a real popped off the x87 stack, a word left
// in its register.
inline void consume(double r) { __asm__ volatile("fstp %%st(0)" : : "t"(r) : "st"); }
template <class R>
inline void consume(R r) { __asm__ volatile("" : : "r"(r)); }

// Zero, computed from a result, so that the next operand waits for it: a
// real stored (as a host keeps it) and its low word read back.
inline uint32_t zero_after(double r) {
    uint64_t bits;
    __asm__ volatile("fstpl %0" : "=m"(bits) : "t"(r) : "st");
    uint32_t d = static_cast<uint32_t>(bits);
    __asm__("andl $0, %0" : "+r"(d));
    return d;
}
template <class R>
inline uint32_t zero_after(R r) {
    uint32_t d = static_cast<uint32_t>(r);
    __asm__("andl $0, %0" : "+r"(d));
    return d;
}
inline uint32_t zero_after(Text r) { return zero_after(reinterpret_cast<uintptr_t>(r)); }
inline uint32_t zero_after(int64_t r) { return zero_after(static_cast<uint32_t>(r)); }

// The blocks of a round where their loads cannot be taken for loads of the
// stack (the processor matches a load against earlier stores by the low 12
// bits of the address first, and a block lying a multiple of 4 KiB from the
// stack the calls write would wait for those stores): a small set is
// copied half a page away from the caller's stack, a large one left where
// it is, each of its blocks met as often as the others.
const uint32_t* placed(const std::vector<uint32_t>& blocks, const void* stack) {
    constexpr size_t page = 4096, small = 1024;
    alignas(page) static uint32_t area[2 * page / sizeof(uint32_t)];
    if (blocks.size() * sizeof(uint32_t) > small) return blocks.data();
    const size_t at = ((reinterpret_cast<uintptr_t>(stack) + page / 2) & (page - 1)) & ~size_t{63};
    uint32_t* const b = area + at / sizeof(uint32_t);
    std::copy(blocks.begin(), blocks.end(), b);
    return b;
}

// One round of calls: the ticks it took.  Throughput: each call on the next
// block, independent of the last.  Latency: the dependent word of each
// block added to zero computed from the last result.
template <class P, int W>
uint64_t throughput_round(const void* fn, const std::vector<uint32_t>& blocks, int calls) {
    const size_t mask = blocks.size() / W - 1;
    const uint32_t* const b = placed(blocks, __builtin_frame_address(0));
    const uint64_t start = ticks();
    for (int i = 0; i < calls; ++i) consume(P::call(fn, b + W * (i & mask)));
    return ticks() - start;
}
template <class P, int W>
uint64_t latency_round(const void* fn, const std::vector<uint32_t>& blocks, int word, int calls) {
    const size_t mask = blocks.size() / W - 1;
    const uint32_t* const b = placed(blocks, __builtin_frame_address(0));
    uint32_t zero = 0;
    const uint64_t start = ticks();
    for (int i = 0; i < calls; ++i) {
        uint32_t operand[W];
        std::memcpy(operand, b + W * (i & mask), sizeof operand);
        operand[word] += zero;
        zero = zero_after(P::call(fn, operand));
    }
    return ticks() - start;
}

// A function to time: how to run a round of it, and what it took.
struct Timed {
    Timed(std::string label_, const void* fn_, std::vector<std::vector<uint32_t>> operands_)
        : label(std::move(label_)), fn(fn_), operands(std::move(operands_)) {}
    std::string label;
    const void* fn;
    std::vector<std::vector<uint32_t>> operands;  // its blocks, cycled through
    std::function<uint64_t(int)> throughput;
    std::function<uint64_t(int)> latency;  // empty where the call reads nothing
    std::vector<uint64_t> throughput_ticks, latency_ticks;
    DWORD exception = 0;  // the first exception of a call under the control word
    outcome::Trap trap;   // where that exception was an x87 trap: as the guarded call found it
    bool abandoned = false;
    size_t trapped_at = 0;  // the operand it was raised on
    bool timed() const { return exception == 0; }
};

// The rounds of fn called through the prototype of row I of the export
// table; the blocks are repeated up to a power of two, so that the index is
// a mask.
template <size_t I>
void set_rounds(Timed& t, int dependent_word) {
    constexpr host::ExportRow row = host::export_rows[I];
    constexpr int W = row.words;
    using R = std::conditional_t<same_text(row.result, "real"), double,
                                 std::conditional_t<same_text(row.result, "int64"), int64_t,
                                                    std::conditional_t<same_text(row.result, "text"), Text, int32_t>>>;
    using P = typename PrototypeOf<R, row.caller_removes, typename ParametersOf<W, host::real_words(row)>::type>::type;
    if constexpr (W == 0) {
        const void* fn = t.fn;
        t.throughput = [fn](int calls) {
            const uint64_t start = ticks();
            for (int i = 0; i < calls; ++i) consume(reinterpret_cast<R (*)()>(fn)());
            return ticks() - start;
        };
    } else {
        auto blocks = std::make_shared<std::vector<uint32_t>>();
        size_t n = 1;
        while (n < t.operands.size()) n *= 2;
        for (size_t i = 0; i < n; ++i) {
            const std::vector<uint32_t>& words = t.operands[i % t.operands.size()];
            blocks->insert(blocks->end(), words.begin(), words.end());
        }
        const void* fn = t.fn;
        t.throughput = [fn, blocks](int calls) { return throughput_round<P, W>(fn, *blocks, calls); };
        if (dependent_word >= 0)
            t.latency = [fn, blocks, dependent_word](int calls) {
                return latency_round<P, W>(fn, *blocks, dependent_word, calls);
            };
    }
}

// set_rounds for a row known only at run time.
template <size_t... I>
void set_rounds_of_row(Timed& t, size_t row, int dependent_word, std::index_sequence<I...>) {
    using Setter = void (*)(Timed&, int);
    static constexpr Setter setters[] = {&set_rounds<I>...};
    setters[row](t, dependent_word);
}
void set_rounds_of_row(Timed& t, size_t row, int dependent_word) {
    set_rounds_of_row(t, row, dependent_word, std::make_index_sequence<std::size(host::export_rows)>{});
}

// The empty function of a row: its convention, block and kind of result,
// reading the row's first real (a real row) or first operand (a word row);
// the word it reads, or -1 where it reads none.
int empty_reads(const host::ExportRow& row) {
    const bool real = std::strcmp(row.result, "real") == 0;
    for (const host::RowOperand& operand : host::operands_of(row))
        if (!real || operand.type == 'D') return operand.word;
    return -1;
}
const void* empty_function(const host::ExportRow& row) {
    const int at = empty_reads(row);
    return empty_functions[std::strcmp(row.result, "real") == 0][row.caller_removes][row.words][at < 0 ? 13 : at];
}

// A block of ordinary operands for a row, from the operands it reads: 1.5 for each real D(k), 3 for each 32-bit I(k) (a divisor, a
// number of places, a count of seconds), a present-day time for each L(k);
// zero in the words it never reads.
std::vector<uint32_t> ordinary_block(const host::ExportRow& row) {
    std::vector<uint32_t> words(row.words, 0);
    for (const host::RowOperand& operand : host::operands_of(row)) {
        const size_t k = static_cast<size_t>(operand.word);
        if (operand.type == 'D') {
            words.at(k) = 0;
            words.at(k + 1) = 0x3FF80000;  // 1.5
        } else if (operand.type == 'L') {
            words.at(k) = 1700000000;
            words.at(k + 1) = 0;
        } else {
            words.at(k) = 3;
        }
    }
    return words;
}

// The word a latency round makes wait for the last result: the first word
// of the row's first operand; -1 for a row that reads nothing.
int dependent_word(const host::ExportRow& row) {
    const std::vector<host::RowOperand> operands = host::operands_of(row);
    return operands.empty() ? -1 : operands.front().word;
}

// The natural-log operand sets: 4096 binary64 operands each, the same in
// every run.
struct OperandSet {
    const char* name;
    std::vector<uint64_t> bits;
};

std::vector<OperandSet> natural_log_sets() {
    std::mt19937_64 random(39);
    constexpr int size = 4096;
    namespace binary64 = zv3::binary64;
    constexpr uint64_t fraction = binary64::fraction_mask;
    auto with_exponent = [&](int e) { return uint64_t(e + binary64::bias) << binary64::fraction_bits | (random() & fraction); };
    std::vector<OperandSet> sets = {{"[2^-20, 2^20]", {}}, {"(0.5, 2)", {}}, {"next to 1", {}},
                                    {"subnormals", {}},    {"hard", {}}};
    for (int i = 0; i < size; ++i) {
        sets[0].bits.push_back(with_exponent(static_cast<int>(random() % 40) - 20));
        sets[1].bits.push_back(with_exponent(static_cast<int>(random() % 2) - 1));
        // 1 + d or 1 - d, with 2^-40 <= d < 2^-10.
        const double d = std::ldexp(1.0 + static_cast<double>(random() & fraction) * 0x1p-52,
                                    -10 - static_cast<int>(random() % 31));
        double near_one = random() & 1 ? 1.0 + d : 1.0 - d;
        uint64_t b;
        std::memcpy(&b, &near_one, sizeof b);
        sets[2].bits.push_back(b);
        sets[3].bits.push_back(1 + (random() & (fraction - 1)));
    }
    for (const NaturalLogHardOperand& hard : natural_log_hard_operands) sets[4].bits.push_back(hard.x);
    return sets;
}

std::vector<std::vector<uint32_t>> blocks_of(const std::vector<uint64_t>& bits) {
    std::vector<std::vector<uint32_t>> blocks;
    for (uint64_t b : bits) blocks.push_back({static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32)});
    return blocks;
}

// Whether an exception code is an x87 trap.
bool is_x87_exception(DWORD code) {
    return (code >= EXCEPTION_FLT_DENORMAL_OPERAND && code <= EXCEPTION_FLT_UNDERFLOW) ||
           code == 0xC00002B4 || code == 0xC00002B5;  // multiple faults or traps at once
}

// Every function is called once on each of its operands before anything is
// timed, so that a round never traps; should one trap all the same, the
// round's guard records it and goes on with every exception masked.
volatile LONG in_round = 0;
volatile DWORD round_exception = 0;

LONG CALLBACK round_guard(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!in_round || !is_x87_exception(code)) return EXCEPTION_CONTINUE_SEARCH;
    if (round_exception == 0) round_exception = code;
    CONTEXT* const c = info->ContextRecord;
    c->FloatSave.ControlWord |= zv3::flag::all;
    c->FloatSave.StatusWord &= ~0x80FF;
    uint16_t fx[2];
    std::memcpy(fx, c->ExtendedRegisters, sizeof fx);
    fx[0] |= zv3::flag::all;
    fx[1] &= ~0x80FF;
    std::memcpy(c->ExtendedRegisters, fx, sizeof fx);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// One round under control word cw, the thread's own word restored after.
uint64_t run_round(const std::function<uint64_t(int)>& round, int calls, uint16_t cw, Timed& t) {
    uint16_t saved;
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw));
    round_exception = 0;
    in_round = 1;
    const uint64_t spent = round(calls);
    in_round = 0;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(saved));
    if (round_exception != 0 && t.exception == 0) t.exception = round_exception;
    return spent;
}

// Calls t once on each of its operands under cw, through the guarded
// thunk: the first exception stops it.
void check_calls(Timed& t, uint16_t cw) {
    for (size_t i = 0; i < t.operands.size(); ++i) {
        const host::GuardedCall g = host::call_guarded(reinterpret_cast<FARPROC>(t.fn), t.operands[i], cw);
        if (g.exception != 0) {
            t.exception = g.exception;
            t.trap = g.trap;
            t.abandoned = g.abandoned;
            t.trapped_at = i;
            return;
        }
    }
}

// A trap as zv3call shows it, "trap: x87 precision (inexact) (0xC000008F)
// raised by fdivr m64 (DC 3D 08 40 00 10) at zv3.dll+0x1A2B, taken inside
// the call on 1.5 (0x3FF8000000000000); not timed"; another exception by
// its name.
std::string trap_report(const Timed& t, bool natural_log_operand) {
    std::string on;
    if (natural_log_operand) {
        const std::vector<uint32_t>& w = t.operands[t.trapped_at];
        on = " on " + host::show_real(uint64_t{w[1]} << 32 | w[0]);
    }
    if (t.trap.trapped()) return "trap: " + host::describe_trap(t.trap) + on + "; not timed";
    if (t.abandoned) return "exception: " + host::exception_name(t.exception) + " inside the call" + on + "; not timed";
    return "x87 trap: " + host::exception_name(t.exception) + on + "; not timed";
}

// Each function's median round, in ticks a call.
double median_ticks(std::vector<uint64_t> rounds, int calls) {
    if (rounds.empty()) return 0;
    std::sort(rounds.begin(), rounds.end());
    const size_t n = rounds.size();
    const double middle = n % 2 ? static_cast<double>(rounds[n / 2])
                                : (static_cast<double>(rounds[n / 2 - 1]) + static_cast<double>(rounds[n / 2])) / 2;
    return middle / calls;
}

// Runs every round of every function: in each repetition all of them, in a
// new shuffled order; the time-stamp counter's rate (ticks a second) from
// the whole run.
double run_all(const std::vector<Timed*>& functions, const Options& o) {
    std::vector<std::pair<Timed*, bool>> rounds;  // the function, and whether a latency round
    for (Timed* t : functions) {
        if (!t->timed()) continue;
        rounds.push_back({t, false});
        if (t->latency) rounds.push_back({t, true});
    }
    std::mt19937 shuffle(1);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const uint64_t first_tick = ticks();
    for (int r = 0; r < o.repeats; ++r) {
        std::shuffle(rounds.begin(), rounds.end(), shuffle);
        for (const auto& [t, latency] : rounds)
            (latency ? t->latency_ticks : t->throughput_ticks)
                .push_back(run_round(latency ? t->latency : t->throughput, o.calls, o.cw, *t));
    }
    const uint64_t last_tick = ticks();
    QueryPerformanceCounter(&end);
    return static_cast<double>(last_tick - first_tick) * static_cast<double>(frequency.QuadPart) /
           static_cast<double>(end.QuadPart - start.QuadPart);
}

// "5 words, stdcall, real"
std::string block_of(const host::ExportRow& row) {
    return std::to_string(row.words) + (row.caller_removes ? " cdecl " : " stdcall ") + row.result;
}

// A figure of a row: ticks a call and the ratio to its empty function
// ("-" where it was not timed).
std::string figures(const Timed& t, const Timed& empty, int calls) {
    char s[96];
    const double through = median_ticks(t.throughput_ticks, calls), base = median_ticks(empty.throughput_ticks, calls);
    if (!t.latency || !empty.latency) {
        std::snprintf(s, sizeof s, "%8.1f %7.1f %6.2f %8s %7s %6s", through, base, through / base, "-", "-", "-");
    } else {
        const double latency = median_ticks(t.latency_ticks, calls), latency_base = median_ticks(empty.latency_ticks, calls);
        std::snprintf(s, sizeof s, "%8.1f %7.1f %6.2f %8.1f %7.1f %6.2f", through, base, through / base, latency,
                      latency_base, latency / latency_base);
    }
    return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    program::start_output();
    program::name_program("zv3bench");
    const Options o = read_options(program::arguments(argc, argv));
    std::vector<std::string> dlls = o.dlls;
    if (dlls.empty()) dlls.push_back(host::library_path());
    if (!x87::loads_exactly(host::cw_single) || !host::x87_traps_unmasked())
        std::printf("note: this x87 is emulated (it rounds binary64 loads at precision 24 or never traps): "
                    "these figures say nothing about a Windows host\n");
    if (o.loads > 0) {
        time_loads(dlls, o.loads);
        return timed;
    }
    const HMODULE library = host::load_library(dlls[0]);
    if (library == nullptr)
        fail(library_missing, "cannot load " + program::shown(dlls[0]) + ": " +
                                  host::windows_error_text(GetLastError(), program::shown(dlls[0])));
    AddVectoredExceptionHandler(0, round_guard);

    // Every export, and the empty function of each (one for all the rows
    // that call it through the same prototype).
    std::vector<Timed> exports, empties;
    std::vector<std::pair<const void*, uint32_t>> empty_keys;  // the empty function, the row's reals
    std::vector<size_t> empty_of;
    exports.reserve(std::size(host::export_rows));
    for (size_t i = 0; i < std::size(host::export_rows); ++i) {
        const host::ExportRow& row = host::export_rows[i];
        const std::string name = std::string(names::prefix) + row.tag;
        const FARPROC fn = GetProcAddress(library, name.c_str());
        if (fn == nullptr) fail(library_missing, program::shown(dlls[0]) + " does not export " + name);
        Timed t{name, reinterpret_cast<const void*>(fn), {ordinary_block(row)}};
        set_rounds_of_row(t, i, dependent_word(row));
        exports.push_back(std::move(t));
        const std::pair<const void*, uint32_t> key{empty_function(row), host::real_words(row)};
        const auto found = std::find(empty_keys.begin(), empty_keys.end(), key);
        empty_of.push_back(static_cast<size_t>(found - empty_keys.begin()));
        if (found != empty_keys.end()) continue;
        empty_keys.push_back(key);
        // 1.5 in each real, 0 elsewhere.
        std::vector<uint32_t> block(row.words, 0);
        for (const host::RowOperand& operand : host::operands_of(row))
            if (operand.type == 'D') block[operand.word + 1] = 0x3FF80000;
        Timed e{"empty", key.first, {block}};
        set_rounds_of_row(e, i, empty_reads(row));
        empties.push_back(std::move(e));
    }

    // natural-log beside the empty function, the old sequence and msvcrt's log, on each set.
    const std::string ln_name = std::string(names::prefix) + names::natural_log;
    const void* const ln = reinterpret_cast<const void*>(GetProcAddress(library, ln_name.c_str()));
    const HMODULE msvcrt = LoadLibraryW(L"msvcrt.dll");
    const void* const crt_log = msvcrt ? reinterpret_cast<const void*>(GetProcAddress(msvcrt, "log")) : nullptr;
    size_t ln_row = 0;
    while (std::strcmp(host::export_rows[ln_row].tag, names::natural_log) != 0) ++ln_row;
    const std::vector<OperandSet> sets = natural_log_sets();
    struct Peer {
        const char* label;
        const void* fn;
    };
    const Peer peers[] = {{"zv3.dll", ln},
                          {"empty (fldl 4(%esp); ret)", empty_function(host::export_rows[ln_row])},
                          {"old fldln2; fldl; fyl2x", reinterpret_cast<const void*>(&old_natural_log)},
                          {"msvcrt.dll log", crt_log}};
    constexpr size_t peer_count = std::size(peers);
    std::vector<Timed> logs;
    logs.reserve(sets.size() * peer_count);
    for (const OperandSet& set : sets)
        for (const Peer& peer : peers) {
            if (peer.fn == nullptr) continue;
            Timed t{peer.label, peer.fn, blocks_of(set.bits)};
            set_rounds_of_row(t, ln_row, 0);
            logs.push_back(std::move(t));
        }

    std::vector<Timed*> all;
    for (auto* group : {&exports, &empties, &logs})
        for (Timed& t : *group) all.push_back(&t);
    for (Timed* t : all) check_calls(*t, o.cw);
    const double tick_rate = run_all(all, o);

    bool any_trapped = false;
    std::printf("direct calls under x87 control word %04X: %s a round, %s in a shuffled order, medians\n", o.cw,
                program::counted(o.calls, "call").c_str(), program::counted(o.repeats, "repetition").c_str());
    std::printf("time-stamp counter %.3f GHz: one tick %.3f ns\n\n", tick_rate / 1e9, 1e9 / tick_rate);
    std::printf("%-30s %-17s %8s %7s %6s %8s %7s %6s\n", "export", "block", "through", "empty", "ratio", "latency",
                "empty", "ratio");
    for (size_t i = 0; i < exports.size(); ++i) {
        const Timed& t = exports[i];
        const Timed& empty = empties[empty_of[i]];
        const std::string block = block_of(host::export_rows[i]);
        if (!t.timed() || !empty.timed()) {
            any_trapped = true;
            std::printf("%-30s %-17s %s%s\n", t.label.c_str(), block.c_str(), t.timed() ? "its empty function: " : "",
                        trap_report(t.timed() ? empty : t, false).c_str());
            continue;
        }
        std::printf("%-30s %-17s %s\n", t.label.c_str(), block.c_str(), figures(t, empty, o.calls).c_str());
    }
    std::printf("ticks a call; through: independent calls; latency: each operand waits for the last result\n");

    std::printf("\nnatural-log on %s a set (the hard ones cycled), ticks a call\n",
                program::counted(static_cast<long long>(sets[0].bits.size()), "operand").c_str());
    std::printf("%-14s %-26s %8s %7s %6s %8s %7s %6s\n", "operands", "function", "through", "/empty", "/old", "latency",
                "/empty", "/old");
    const size_t per_set = logs.size() / sets.size();
    for (size_t s = 0; s < sets.size(); ++s) {
        const Timed* const row = &logs[s * per_set];
        const Timed& empty = row[1];
        const Timed& old = row[2];
        for (size_t p = 0; p < per_set; ++p) {
            const Timed& t = row[p];
            const char* set_name = p == 0 ? sets[s].name : "";
            if (!t.timed()) {
                any_trapped = true;
                std::printf("%-14s %-26s %s\n", set_name, t.label.c_str(), trap_report(t, true).c_str());
                continue;
            }
            const double through = median_ticks(t.throughput_ticks, o.calls);
            const double latency = median_ticks(t.latency_ticks, o.calls);
            auto ratio = [](const Timed& base, double figure, bool of_latency) {
                char r[16] = "-";
                if (base.timed())
                    std::snprintf(r, sizeof r, "%.2f",
                                  figure / median_ticks(of_latency ? base.latency_ticks : base.throughput_ticks, 1));
                return std::string(r);
            };
            std::printf("%-14s %-26s %8.1f %7s %6s %8.1f %7s %6s\n", set_name, t.label.c_str(), through,
                        ratio(empty, through * o.calls, false).c_str(), ratio(old, through * o.calls, false).c_str(),
                        latency, ratio(empty, latency * o.calls, true).c_str(),
                        ratio(old, latency * o.calls, true).c_str());
        }
    }
    if (msvcrt == nullptr || crt_log == nullptr) std::printf("msvcrt.dll's log could not be found: not timed\n");
    if (!any_trapped) return timed;
    const auto untimed = std::count_if(all.begin(), all.end(), [](const Timed* t) { return !t->timed(); });
    std::printf("\n%s trapped under control word %04X and %s not timed\n",
                program::counted(untimed, "function").c_str(), o.cw, untimed == 1 ? "was" : "were");
    return trapped;
}

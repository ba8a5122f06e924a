// The library's two ways of working out a computed real, on this
// processor's own x87.  A 64-bit process drives the same x87 unit as the
// DLL's 32-bit code: the same precision and rounding control, exponent
// range, denormals, six flags, and a trap at the next waiting instruction
// after an unmasked exception.  So the export table's rows, expanded here
// for x86_64 with the library's own operands (frame/rows.h, frame/block.h,
// values/numeric.*), run the x87 path's instructions as the DLL does, and
// its software x87 (values/soft_rows.*, values/soft_x87.*) runs each row's
// program, under all twelve precision x rounding settings.  Where i386 code
// runs under an emulator, this is the x87 path's meeting with a real x87.
//
// The rows checked are the computed reals: every row whose real is worked
// out by x87 steps (with its program), and the logarithm (integer
// arithmetic, with the x87 raising its exceptions).  Pass-throughs, fixed
// values and integer rows take no x87 step that a setting changes and need
// nothing here; the checks through the DLL cover them.
//
//   x87_paths_native software_vs_x87 [--long]
//       both paths, every exception masked: st(0) as the export leaves it
//       (80 bits) and the six flags, call for call, on the special
//       operands, on operands at the edges of each precision and of the
//       binary64 range, and on 10^6 random blocks per setting (10^7 with
//       --long); then the x87's choice of NaN for two NaN operands against
//       the software x87's.
//   x87_paths_native checks_traps [--long]
//       with each of the six exceptions unmasked in turn: each path traps
//       (SIGFPE with that exception's si_code) inside the call exactly when
//       its masked run raised the flag; and the logarithm's flags and
//       hand-back under every setting.
//   --first-failure stops at the first failure (for the broken copies of
//   tests/faults.py that these checks must catch).
//
// The x87's extended range (exponents to +-16383) is out of reach of a
// row's binary64 operands: no product or quotient of two of them leaves
// 2^-2200 .. 2^2200.  The edges used are those the rows can reach.
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ucontext.h>
#include <vector>

#include "common/x87_names.h"
#include "frame/rows.h"
#include "hostcall/export_rows.h"
#include "reference/operands.h"
#include "tests/native/run_options.h"
#include "values/bits.h"

namespace {

using Path = zv3::real (*)(const uint32_t* words);
using Words = std::vector<uint32_t>;

// A computed row: its shape (words and operands, to draw blocks from) and
// its two paths; the logarithm has no software path.
struct Row {
    model::Export shape;
    Path x87 = nullptr, software = nullptr;
};

constexpr int most_words = 13;

template <class Block, class RowFn>
[[gnu::noinline]] zv3::real on_x87(const uint32_t* words) {
    Block b;
    std::memcpy(b.w, words, sizeof b.w);
    return zv3::as_real(RowFn{}(zv3::Hardware{}, b));
}

template <class RowFn>
[[gnu::noinline]] zv3::real in_software(const uint32_t* words) {
    static constexpr zv3::soft::Program program = RowFn{}(zv3::soft::Symbolic{}, zv3::soft::Symbolic{});
    return zv3::in_software_x87(program, words);
}

template <int Words, class RowFn>
void enrol(std::vector<Row>& rows, const char* tag, const char* reads, RowFn) {
    using Block = zv3::Block<Words == 0 ? 1 : Words>;
    using OnX87 = decltype(RowFn{}(zv3::Hardware{}, Block{}));
    constexpr bool both = zv3::served_both_ways<RowFn, Block>();
    if constexpr (both || std::is_same_v<OnX87, zv3::Loadable>) {  // the logarithm's rows
        Row r;
        r.shape.tag = tag;
        r.shape.words = Words;
        r.shape.kind = model::Kind::real;
        for (const host::RowOperand& o : host::operands_in(reads)) r.shape.operands.push_back({o.type, o.word});
        r.x87 = &on_x87<Block, RowFn>;
        if constexpr (both) r.software = &in_software<RowFn>;
        rows.push_back(r);
    }
}

// The export table's computed rows, expanded as the exports expand them.
std::vector<Row> computed_rows() {
    using namespace zv3;
    std::vector<Row> rows;
#define ZV3_EXPORT(tag, words, convention, result, reads, returns) ZV3_NATIVE_##result(tag, words, reads, returns)
#define ZV3_NATIVE_real(tag, words, reads, returns) enrol<words>(rows, #tag, #reads, ZV3_ROW(returns));
#define ZV3_NATIVE_int32(tag, words, reads, returns)
#define ZV3_NATIVE_int64(tag, words, reads, returns)
#define ZV3_NATIVE_text(tag, words, reads, returns)
#include "frame/exports.tbl"
    return rows;
}

using zv3::all_settings;
constexpr uint16_t host_setting = zv3::masked_control_word(zv3::extended_precision, zv3::Rounding::to_nearest);
using x87_names::flags;

std::string show_flags(uint16_t f) {
    std::string s;
    for (int i = 0; i < 6; ++i)
        if (f & (1 << i)) s += std::string(s.empty() ? "" : ", ") + flags[i];
    return s.empty() ? "none" : s;
}

// A call's outcome: st(0) as the export left it, the flags it raised, and
// where a trap stopped it.
struct Outcome {
    uint8_t st0[10] = {};
    uint16_t flags = 0;
    bool trapped = false;
    bool inside = false;  // the trap came before the call returned
    int code = 0;         // its si_code
};

std::string show_st0(const Outcome& o) {
    uint16_t se;
    uint64_t m;
    std::memcpy(&m, o.st0, 8);
    std::memcpy(&se, o.st0 + 8, 2);
    char s[40];
    std::snprintf(s, sizeof s, "%04X:%016llX", se, static_cast<unsigned long long>(m));
    return s;
}

std::string show_block(const Row& r, const Words& w) {
    std::string s = r.shape.tag;
    char part[64];
    for (const model::Operand& op : r.shape.operands) {
        if (op.type == 'D')
            std::snprintf(part, sizeof part, " D%d=0x%08X%08X", op.word, w[op.word + 1], w[op.word]);
        else
            std::snprintf(part, sizeof part, " I%d=%d", op.word, static_cast<int32_t>(w[op.word]));
        s += part;
    }
    return s;
}

void set_x87(uint16_t cw) { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw)); }

uint16_t raised_flags() {
    uint16_t sw;
    __asm__ volatile("fnstsw %0" : "=m"(sw));
    return sw & zv3::flag::all;
}

Outcome keep(zv3::real st0) {
    Outcome o;
    std::memcpy(o.st0, &st0, sizeof o.st0);
    return o;
}

// A call with every exception masked.
Outcome call(Path path, const Words& block, uint16_t cw) {
    uint32_t w[most_words] = {};
    std::copy(block.begin(), block.end(), w);
    set_x87(cw);
    const zv3::real r = path(w);
    const uint16_t flags = raised_flags();
    set_x87(host_setting);
    Outcome o = keep(r);
    o.flags = flags;
    return o;
}

// A call under a control word that unmasks an exception.  A trap inside the
// call finds the stack below the caller's frame; one still pending when the
// call returns is taken by the wait after it, in the caller's frame.
sigjmp_buf trap_exit;
volatile uintptr_t caller_stack;
volatile int trap_code;
volatile bool trap_inside;

void on_trap(int, siginfo_t* info, void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    trap_code = info->si_code;
    trap_inside = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]) < caller_stack;
    siglongjmp(trap_exit, 1);
}

[[gnu::noinline]] Outcome call_unmasked(Path path, const uint32_t* w, uint16_t cw) {
    if (sigsetjmp(trap_exit, 0) != 0) {
        __asm__ volatile("fninit");
        set_x87(host_setting);
        Outcome o;
        o.trapped = true;
        o.inside = trap_inside;
        o.code = trap_code;
        return o;
    }
    uintptr_t sp;
    __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
    caller_stack = sp;
    set_x87(cw);
    const zv3::real r = path(w);
    __asm__ volatile("fwait" : : : "memory");
    set_x87(host_setting);
    return keep(r);
}

// The si_code Linux gives the trap of each exception flag (denormal
// operand shares underflow's).
int trap_code_of(int flag_bit) {
    static const int codes[] = {FPE_FLTINV, FPE_FLTUND, FPE_FLTDIV, FPE_FLTOVF, FPE_FLTUND, FPE_FLTRES};
    return codes[flag_bit];
}

// Reals at the edges the rows can reach: integers and halves next to 2^24,
// 2^53 and 2^64 (where sums and products round at each precision), values
// just off 1, the binary64 subnormal and normal limits, the largest finite
// values and 2^1023, and the row's constants.
std::vector<uint64_t> edge_reals() {
    const double two24 = 16777216.0, two53 = 9007199254740992.0, two64 = 18446744073709551616.0;
    std::vector<double> d = {
        two24 - 1, two24, two24 + 1, two24 - 0.5, two24 + 0.5, two24 / 2 + 0.5,
        two53 - 1, two53, two53 + 2, two53 / 2 + 0.5, two53 / 2 + 1.5,
        two64 - 2048, two64, two64 + 4096, two64 / 2 + 1024,
        0.5, 1.5, 3, 10, 1000, 1 + 0x1p-23, 1 + 0x1p-52, 1 - 0x1p-53, 1 - 0x1p-24, 0x1.8p-1,
        0x1p-1022, 0x1.0000000000001p-1022, 0x0.fffffffffffffp-1022, 0x1p-1074, 0x1p-1060, 0x1p1023,
        0x1.fffffffffffffp1023, 0x1.ffffffffffffep1023, 0x1p-537, 0x1p537,
    };
    std::vector<uint64_t> bits;
    for (double x : d) {
        bits.push_back(zv3::binary64::bits_of(x));
        bits.push_back(zv3::binary64::bits_of(-x));
    }
    return bits;
}

const int32_t edge_integers[] = {0, 1, -1, 3, 9, 16777217, INT32_MIN, INT32_MAX};

// Every combination of the edge values over a row's operands (a row of
// three reals takes the first half of the reals, to stay small).
std::vector<Words> edge_blocks(const Row& r) {
    std::vector<uint64_t> reals = edge_reals();
    int real_count = 0;
    for (const model::Operand& op : r.shape.operands) real_count += op.type == 'D';
    if (real_count >= 3) reals.resize(reals.size() / 2);
    std::vector<Words> blocks;
    std::vector<size_t> pick(r.shape.operands.size(), 0);
    for (;;) {
        Words w(r.shape.words, 0xA5A5A5A5);
        for (size_t k = 0; k < pick.size(); ++k) {
            const model::Operand& op = r.shape.operands[k];
            if (op.type == 'D') operands::put_real(w, op.word, reals[pick[k]]);
            else w[op.word] = static_cast<uint32_t>(edge_integers[pick[k]]);
        }
        blocks.push_back(w);
        size_t k = pick.size();
        while (k > 0) {
            const size_t count = r.shape.operands[k - 1].type == 'D' ? reals.size() : std::size(edge_integers);
            if (++pick[k - 1] < count) break;
            pick[--k] = 0;
        }
        if (k == 0) return blocks;
    }
}

// The special and edge blocks of a row.
std::vector<Words> fixed_blocks(const Row& r) {
    std::vector<Words> blocks = operands::special_blocks(r.shape);
    for (Words& w : edge_blocks(r)) blocks.push_back(std::move(w));
    return blocks;
}

// Set by --first-failure (the broken copies' tests): stop there.
bool stop_at_first_failure = false;

struct Tally {
    uint64_t passed = 0, failed = 0;
    void fail(const std::string& what) {
        if (++failed <= 30) std::printf("FAIL %s\n", what.c_str());
        if (stop_at_first_failure) {
            std::printf("stopped at the first failure\n");
            std::exit(1);
        }
    }
};

void compare(const Row& r, const Words& w, uint16_t cw, Tally& t) {
    const Outcome a = call(r.x87, w, cw), b = call(r.software, w, cw);
    if (std::memcmp(a.st0, b.st0, sizeof a.st0) == 0 && a.flags == b.flags) {
        ++t.passed;
        return;
    }
    char s[80];
    std::snprintf(s, sizeof s, " cw 0x%04X: ", cw);
    t.fail(show_block(r, w) + s + "x87 path " + show_st0(a) + " " + show_flags(a.flags) + ", software path " +
           show_st0(b) + " " + show_flags(b.flags));
}

// The x87's choice of NaN for two operands of an arithmetic step against
// the software x87's: quiet and signalling NaNs of either sign, with equal
// and unequal significands (the default NaN among them), and NaN beside a
// number, in both orders.
void compare_nan_rules(Tally& t) {
    using zv3::soft::Extended;
    const Extended values[] = {
        {0xC000000000000000ull, 0x7FFF}, {0xC000000000000000ull, 0xFFFF},  // +-the default NaN's significand
        {0xC000000000000800ull, 0x7FFF}, {0xC000000000000800ull, 0xFFFF},  // a payload, both signs
        {0xC123456789ABC800ull, 0x7FFF}, {0xFFFFFFFFFFFFF800ull, 0xFFFF},
        {0xA000000000000000ull, 0x7FFF}, {0xA000000000000000ull, 0xFFFF},  // signalling
        {0x8000000000000800ull, 0x7FFF}, {0xE000000000000000ull, 0x7FFF},
        {0x8000000000000000ull, 0x3FFF}, {0x8000000000000000ull, 0xFFFF},  // 1, -infinity
        {0, 0}, {0x8000000000000000ull, 0x0001}, {1, 0},                    // 0, the smallest normal, a denormal
    };
    using Step = zv3::Real (*)(zv3::Real, zv3::Real);
    using SoftStep = Extended (zv3::soft::Unit::*)(Extended, Extended);
    const struct {
        const char* name;
        Step x87;
        SoftStep software;
    } steps[] = {
        {"+", [](zv3::Real a, zv3::Real b) { return a + b; }, &zv3::soft::Unit::add},
        {"-", [](zv3::Real a, zv3::Real b) { return a - b; }, &zv3::soft::Unit::subtract},
        {"*", [](zv3::Real a, zv3::Real b) { return a * b; }, &zv3::soft::Unit::multiply},
        {"/", [](zv3::Real a, zv3::Real b) { return a / b; }, &zv3::soft::Unit::divide},
    };
    auto as_long_double = [](Extended e) {
        long double x = 0;
        std::memcpy(&x, &e.significand, 8);
        std::memcpy(reinterpret_cast<char*>(&x) + 8, &e.sign_exponent, 2);
        return x;
    };
    for (const auto& step : steps) {
        for (const Extended& a : values) {
            for (const Extended& b : values) {
                auto is_nan = [](Extended x) {
                    using namespace zv3::extended;
                    return (x.sign_exponent & max_biased) == max_biased && (x.significand << 1) != 0;
                };
                if (!is_nan(a) && !is_nan(b)) continue;
                set_x87(host_setting);
                const zv3::Real r = step.x87(as_long_double(a), as_long_double(b));
                const uint16_t flags = raised_flags();
                set_x87(host_setting);
                zv3::soft::Unit unit(zv3::soft::setting_of(host_setting));
                const Extended s = (unit.*step.software)(a, b);
                Extended h;
                std::memcpy(&h.significand, &r.x, 8);
                std::memcpy(&h.sign_exponent, reinterpret_cast<const char*>(&r.x) + 8, 2);
                if (h.significand == s.significand && h.sign_exponent == s.sign_exponent && flags == unit.flags) {
                    ++t.passed;
                    continue;
                }
                char text[200];
                std::snprintf(text, sizeof text,
                              "NaN rule: %04X:%016llX %s %04X:%016llX on this x87 %04X:%016llX %s, software x87 "
                              "%04X:%016llX %s",
                              a.sign_exponent, static_cast<unsigned long long>(a.significand), step.name,
                              b.sign_exponent, static_cast<unsigned long long>(b.significand), h.sign_exponent,
                              static_cast<unsigned long long>(h.significand), show_flags(flags).c_str(),
                              s.sign_exponent, static_cast<unsigned long long>(s.significand),
                              show_flags(unit.flags).c_str());
                t.fail(text);
            }
        }
    }
}

int software_vs_x87(bool long_run) {
    std::vector<Row> rows;
    for (const Row& r : computed_rows())
        if (r.software != nullptr) rows.push_back(r);
    const uint64_t random_blocks = long_run ? 10000000 : 1000000;
    Tally t;
    operands::Random rng(long_run ? 2026 : 1);
    for (uint16_t cw : all_settings) {
        for (const Row& r : rows)
            for (const Words& w : fixed_blocks(r)) compare(r, w, cw, t);
        for (uint64_t n = 0; n < random_blocks; ++n) {
            const Row& r = rows[rng() % rows.size()];
            compare(r, operands::block_for(r.shape, rng), cw, t);
        }
    }
    compare_nan_rules(t);
    std::printf("software_vs_x87 (native): %zu rows, special and edge blocks and %llu random blocks under each of "
                "12 settings, and the NaN rules\n%llu passed, %llu failed\n",
                rows.size(), static_cast<unsigned long long>(random_blocks), static_cast<unsigned long long>(t.passed),
                static_cast<unsigned long long>(t.failed));
    return t.failed == 0 ? 0 : 1;
}

// Each path, under each setting with one exception unmasked at a time,
// traps inside the call exactly when its masked run raised that flag.
void check_traps(const Row& r, const char* path_name, Path path, const Words& block, uint16_t cw, Tally& t) {
    const Outcome masked = call(path, block, cw);
    uint32_t w[most_words] = {};
    std::copy(block.begin(), block.end(), w);
    for (int bit = 0; bit < 6; ++bit) {
        const uint16_t unmasked = cw & ~(1u << bit);
        const Outcome o = call_unmasked(path, w, unmasked);
        const bool due = masked.flags & (1 << bit);
        if (o.trapped == due && (!due || (o.inside && o.code == trap_code_of(bit)))) {
            ++t.passed;
            continue;
        }
        char s[200];
        if (!o.trapped)
            std::snprintf(s, sizeof s, " cw 0x%04X: the %s path raised %s masked but did not trap", unmasked,
                          path_name, flags[bit]);
        else if (!due)
            std::snprintf(s, sizeof s, " cw 0x%04X: the %s path trapped (si_code %d) but raised only %s masked",
                          unmasked, path_name, o.code, show_flags(masked.flags).c_str());
        else if (!o.inside)
            std::snprintf(s, sizeof s, " cw 0x%04X: the %s path's %s trap came after the call returned", unmasked,
                          path_name, flags[bit]);
        else
            std::snprintf(s, sizeof s, " cw 0x%04X: the %s path's %s trap had si_code %d, not %d", unmasked,
                          path_name, flags[bit], o.code, trap_code_of(bit));
        t.fail(show_block(r, block) + s);
    }
}

// The logarithm: the flags of its special operands are the rule's, its
// result the same bits under every setting, and it traps (above) as its
// flags say.
void check_logarithm(const Row& log_row, Tally& t) {
    const struct {
        uint64_t x;
        uint16_t flags;
    } cases[] = {
        {0x0000000000000000, zv3::flag::zero_divide}, {0x8000000000000000, zv3::flag::zero_divide},
        {0xBFF0000000000000, zv3::flag::invalid},     {0xFFF0000000000000, zv3::flag::invalid},
        {0x8000000000000001, zv3::flag::invalid},     {0x7FF0000000000001, zv3::flag::invalid},
        {0xFFF4000000000ABC, zv3::flag::invalid},     {0x7FF8000000012345, 0},
        {0xFFF8000000000000, 0},                      {0x7FF0000000000000, 0},
        {0x0000000000000001, 0},                      {0x000FFFFFFFFFFFFF, 0},
        {0x3FF0000000000000, 0},                      {0x7FEFFFFFFFFFFFFF, 0},
        {0x3FF0000000000001, 0},                      {0x4005BF0A8B145769, 0},
    };
    for (const auto& c : cases) {
        Words w(2);
        operands::put_real(w, 0, c.x);
        const Outcome first = call(log_row.x87, w, all_settings[0]);
        for (uint16_t cw : all_settings) {
            const Outcome o = call(log_row.x87, w, cw);
            char s[160];
            if (o.flags != c.flags) {
                std::snprintf(s, sizeof s, " cw 0x%04X: raised %s, its rule raises %s", cw, show_flags(o.flags).c_str(),
                              show_flags(c.flags).c_str());
                t.fail(show_block(log_row, w) + s);
            } else if (std::memcmp(o.st0, first.st0, sizeof o.st0) != 0) {
                std::snprintf(s, sizeof s, " cw 0x%04X: handed back %s, under 0x%04X %s", cw, show_st0(o).c_str(),
                              all_settings[0], show_st0(first).c_str());
                t.fail(show_block(log_row, w) + s);
            } else {
                ++t.passed;
            }
        }
    }
}

int checks_traps(bool long_run) {
    struct sigaction action = {};
    action.sa_sigaction = on_trap;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGFPE, &action, nullptr);
    const std::vector<Row> rows = computed_rows();
    const uint64_t random_blocks = long_run ? 200000 : 20000;
    Tally t;
    operands::Random rng(long_run ? 2026 : 3);
    auto check = [&](const Row& r, const Words& w, uint16_t cw) {
        check_traps(r, "x87", r.x87, w, cw, t);
        if (r.software != nullptr) check_traps(r, "software", r.software, w, cw, t);
    };
    // Every fourth special and edge block (all of them with --long): each
    // call here runs thirteen times.
    const size_t stride = long_run ? 1 : 4;
    for (uint16_t cw : all_settings) {
        for (const Row& r : rows) {
            const std::vector<Words> blocks = fixed_blocks(r);
            for (size_t i = 0; i < blocks.size(); i += stride) check(r, blocks[i], cw);
        }
        for (uint64_t n = 0; n < random_blocks; ++n) {
            const Row& r = rows[rng() % rows.size()];
            check(r, operands::block_for(r.shape, rng), cw);
        }
    }
    for (const Row& r : rows)
        if (r.software == nullptr && r.shape.operands.size() == 1) check_logarithm(r, t);
    std::printf("checks_traps (native): %zu rows, special and edge blocks and %llu random blocks under each of 12 "
                "settings with each exception unmasked in turn, and the logarithm's flags\n%llu passed, %llu failed\n",
                rows.size(), static_cast<unsigned long long>(random_blocks), static_cast<unsigned long long>(t.passed),
                static_cast<unsigned long long>(t.failed));
    return t.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string check = argc > 1 ? argv[1] : "";
    RunOptions run;
    if (argc > 3 || !read_run_option(argc == 3 ? argv[2] : nullptr, &run) ||
        (check != "software_vs_x87" && check != "checks_traps")) {
        std::fprintf(stderr, "usage: x87_paths_native software_vs_x87|checks_traps [--long|--first-failure]\n");
        return 2;
    }
    stop_at_first_failure = run.first_failure;
    return check == "software_vs_x87" ? software_vs_x87(run.long_run) : checks_traps(run.long_run);
}

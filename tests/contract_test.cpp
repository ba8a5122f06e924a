// zv3.dll called the way a host calls it: every export resolved by name
// and called through the thunk with the exact words of its block, under
// every x87 setting a host may select.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>

#include "reference/outcome.h"
#include "reference/model.h"
#include "reference/examples.h"
#include "reference/operands.h"

namespace {

using host::CallRecord;
using model::Convention;
using model::Export;
using model::Kind;

HMODULE library() {
    static HMODULE dll = LoadLibraryA(host::library_path().c_str());
    return dll;
}

FARPROC resolve(const Export& e) { return GetProcAddress(library(), e.name().c_str()); }

std::string hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
    return s;
}

using host::describe;
using host::setting;

std::string setting_name(const ::testing::TestParamInfo<uint16_t>& info) {
    char s[8];
    std::snprintf(s, sizeof s, "cw%04X", info.param);
    return s;
}

class Loaded : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(library(), nullptr) << "cannot load " << host::library_path(); }
};

TEST_F(Loaded, EveryExportResolvesByItsFullName) {
    std::set<std::string> tags;
    for (const Export& e : model::exports()) {
        EXPECT_NE(resolve(e), nullptr) << e.name();
        EXPECT_EQ(e.tag.size(), 10u);
        tags.insert(e.tag);
    }
    EXPECT_EQ(tags.size(), 102u);
}

TEST_F(Loaded, NoNearNameResolves) {
    for (const Export& e : model::exports())
        for (const std::string& name : e.near_names()) EXPECT_EQ(GetProcAddress(library(), name.c_str()), nullptr) << name;
}

class UnderControlWord : public Loaded, public ::testing::WithParamInterface<uint16_t> {
protected:
    void SetUp() override {
        Loaded::SetUp();
        if (!host::x87_loads_exactly(GetParam()))
            GTEST_SKIP() << host::x87_loads_inexactly_reason(GetParam());
    }
};

TEST_P(UnderControlWord, StackAndX87StateAfterEveryExport) {
    const uint16_t cw = GetParam();
    operands::Random rng(1);
    for (const Export& e : model::exports()) {
        SCOPED_TRACE(e.name());
        for (int round = 0; round < 20; ++round) {
            const std::vector<uint32_t> w = operands::block_for(e, rng);
            const CallRecord r = host::call(resolve(e), w, cw);
            if (e.convention == Convention::callee_pops) {
                EXPECT_EQ(r.stack_change(), 0);
            } else {
                EXPECT_EQ(r.stack_change(), -4 * e.words);
                EXPECT_EQ(0, std::memcmp(r.left, w.data(), 4 * w.size())) << "caller's block changed";
            }
            EXPECT_EQ(r.cw_after, cw);
            EXPECT_EQ(r.x87_pushed(), e.kind == Kind::real ? 1 : 0);
            if (e.kind == Kind::real) {
                uint64_t bits;
                EXPECT_TRUE(host::st0_as_binary64(r.st0, &bits)) << "st(0) is not a binary64: " << describe(w);
            }
        }
    }
}

TEST_P(UnderControlWord, IgnoredWordsNeverChangeTheResult) {
    const uint16_t cw = GetParam();
    const auto& fills = operands::ignored_word_fills;
    operands::Random rng(2);
    for (const Export& e : model::exports()) {
        SCOPED_TRACE(e.name());
        for (int round = 0; round < 5; ++round) {
            std::vector<uint32_t> w = operands::block_for(e, rng);
            host::Outcome first;
            for (size_t f = 0; f < std::size(fills); ++f) {
                for (int k = 0; k < e.words; ++k)
                    if (!e.reads_word(k)) w[k] = fills[f][k % 2];
                const host::Outcome o = host::outcome(e.kind, host::call(resolve(e), w, cw));
                EXPECT_TRUE(o.valid);
                if (f == 0) first = o;
                else EXPECT_TRUE(o == first) << describe(w);
            }
        }
    }
}

TEST_P(UnderControlWord, ResultsMatchTheReference) {
    const uint16_t cw = GetParam();
    operands::Random rng(3);
    for (const Export& e : model::exports()) {
        SCOPED_TRACE(e.name());
        int failures = 0;
        for (int round = 0; round < 300 && failures < 5; ++round) {
            const std::vector<uint32_t> w = operands::block_for(e, rng);
            const host::Outcome got = host::outcome(e.kind, host::call(resolve(e), w, cw));
            const std::string difference = host::mismatch(e, w, cw, got);
            if (!difference.empty()) {
                ++failures;
                ADD_FAILURE() << difference;
            }
        }
    }
}

std::vector<uint32_t> reals(std::initializer_list<std::pair<int, double>> at, int words) {
    std::vector<uint32_t> w(words, 0xDEADBEEF);
    for (auto [k, d] : at) operands::put_real(w, k, host::bits_of(d));
    return w;
}

uint64_t b(double d) { return host::bits_of(d); }

// The worked examples' literals are the results under the usual settings
// (rounding to nearest at 53 or 64 bits); elsewhere the reference checks.
class UnderUsualSetting : public UnderControlWord {};

TEST_P(UnderUsualSetting, WorkedExamples) {
    const uint16_t cw = GetParam();
    for (const model::Example& x : model::worked_examples()) {
        const Export& e = model::find(x.tag);
        ASSERT_EQ(static_cast<int>(x.words.size()), e.words) << x.tag;
        const host::Outcome o = host::outcome(e.kind, host::call(resolve(e), x.words, cw));
        EXPECT_TRUE(o.valid) << x.tag;
        EXPECT_EQ(hex(o.bits), hex(x.result)) << x.tag << " " << setting(cw) << " " << describe(x.words);
    }
}

TEST_P(UnderControlWord, DivisionByZeroGivesSignedInfinityOrNaN) {
    const uint16_t cw = GetParam();
    const Export& quotient = model::find("1111II1iiI");  // (D1 - D3) / D5
    auto call = [&](double d1, double d3, double d5) {
        return host::outcome(quotient.kind,
                             host::call(resolve(quotient), reals({{1, d1}, {3, d3}, {5, d5}}, 9), cw)).bits;
    };
    EXPECT_EQ(call(1.0, 0.0, 0.0), b(INFINITY));
    EXPECT_EQ(call(1.0, 0.0, -0.0), b(-INFINITY));
    EXPECT_TRUE(std::isnan(host::double_of(call(0.0, 0.0, 0.0))));
    const Export& ratio = model::find("I11III1iII");  // (D1 / I0) / (D3 / I5)
    std::vector<uint32_t> w = reals({{1, 10.0}, {3, 4.0}}, 7);
    w[0] = 0;
    w[5] = 4;
    EXPECT_EQ(host::outcome(ratio.kind, host::call(resolve(ratio), w, cw)).bits, b(INFINITY));
}

TEST_P(UnderControlWord, NaturalLog) {
    const uint16_t cw = GetParam();
    const Export& ln = model::find("1IIiI1ii11");
    auto call = [&](double x) {
        const CallRecord r = host::call(resolve(ln), reals({{0, x}}, 2), cw);
        EXPECT_EQ(r.stack_change(), -8) << "the caller removes the block";
        return host::double_of(host::outcome(ln.kind, r).bits);
    };
    EXPECT_EQ(b(call(1.0)), b(0.0));
    EXPECT_EQ(b(call(0.1)), b(-2.3025850929940455));
    EXPECT_EQ(b(call(0.0)), b(-INFINITY));
    EXPECT_EQ(b(call(-0.0)), b(-INFINITY));
    EXPECT_EQ(b(call(INFINITY)), b(INFINITY));
    EXPECT_TRUE(std::isnan(call(-1.0)));
    EXPECT_TRUE(std::isnan(call(-INFINITY)));
    EXPECT_TRUE(std::isnan(call(NAN)));
    EXPECT_EQ(b(call(std::exp(1.0))), b(1.0));
    // Elsewhere within one unit in the last place of the C runtime's log.
    operands::Random rng(4);
    for (int i = 0; i < 500; ++i) {
        const double x = std::ldexp(1.0 + static_cast<double>(rng() % 1000000) / 1e6,
                                    static_cast<int>(rng() % 2000) - 1000);
        const double got = call(x), want = std::log(x);
        EXPECT_LE(std::fabs(got - want), std::fabs(std::nextafter(want, 0.0) - want)) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(EverySetting, UnderControlWord, ::testing::ValuesIn(host::all_settings), setting_name);
INSTANTIATE_TEST_SUITE_P(Usual, UnderUsualSetting, ::testing::Values(host::cw_double, host::cw_extended),
                         setting_name);

constexpr uint16_t overflow_flag = 0x08;

// Results no setting may change: the logarithm of 0.1 is one value, and a
// finite real too large for any decimal place to matter comes back as it
// is, whichever way the caller rounds and with no overflow raised on the way.
TEST_P(UnderControlWord, ResultsNoSettingChanges) {
    const uint16_t cw = GetParam();
    const Export& ln_tenth = model::find("1Iii111iIi");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(hex(host::outcome(ln_tenth.kind, host::call(resolve(ln_tenth), {}, cw)).bits), "c0026bb1bbb55515")
            << setting(cw);
    const Export& round = model::find("II111iiIiI");  // D0, places I2
    for (double x : {1e308, -1e308, DBL_MAX, -DBL_MAX}) {
        for (int32_t places : {1, 2, 4, 7, 8, 9, 1000}) {
            std::vector<uint32_t> w = reals({{0, x}}, 6);
            w[2] = static_cast<uint32_t>(places);
            const CallRecord r = host::call(resolve(round), w, cw);
            EXPECT_EQ(hex(host::outcome(round.kind, r).bits), hex(b(x))) << setting(cw) << " places " << places;
            EXPECT_EQ(r.flags_raised() & overflow_flag, 0) << x << " " << setting(cw) << " places " << places;
        }
    }
}

// At precision 24 every step rounds to 24 bits, x * 1 included: 8388608.25
// * 1 is 8388608, and 8388608 + 0.5 is then a tie that goes to the even
// 8388608 (skipping the multiplication would give 8388609).
TEST_F(Loaded, PrecisionTwentyFourRoundsEveryStep) {
    if (!host::x87_loads_exactly(host::cw_single))
        GTEST_SKIP() << host::x87_loads_inexactly_reason(host::cw_single);
    struct Case {
        const char* tag;
        int value_word, places_word;
        int32_t places;
    };
    for (const Case& c : {Case{"II111iiIiI", 0, 2, 0}, Case{"II111iiIiI", 0, 2, -3}, Case{"I1iii1i1I1", 2, 1, 0},
                          Case{"11I1ii1I11", 4, 0, -1}}) {
        const Export& e = model::find(c.tag);
        std::vector<uint32_t> w = reals({{c.value_word, 8388608.25}}, e.words);
        w[c.places_word] = static_cast<uint32_t>(c.places);
        const host::Outcome got = host::outcome(e.kind, host::call(resolve(e), w, host::cw_single));
        EXPECT_EQ(hex(got.bits), hex(b(8388608.0))) << c.tag << " places " << c.places;
        EXPECT_EQ(hex(host::reference(e, w, host::cw_single).bits), hex(b(8388608.0)))
            << "the reference skips a step: " << c.tag;
    }
}

// Ordinary operands raise at most inexact; an overflow of the row's own
// arithmetic is raised (so the flags are really read).
TEST_P(UnderControlWord, OrdinaryOperandsRaiseAtMostInexact) {
    const uint16_t cw = GetParam();
    operands::Random rng(5);
    for (const Export& e : model::exports()) {
        for (int round = 0; round < 20; ++round) {
            const std::vector<uint32_t> w = operands::ordinary_block_for(e, rng);
            const CallRecord r = host::call(resolve(e), w, cw);
            EXPECT_EQ(r.flags_raised() & ~0x20, 0) << e.name() << " " << setting(cw) << " block " << describe(w);
        }
    }
    const Export& tenfold = model::find("II11111111");
    const CallRecord r = host::call(resolve(tenfold), reals({{0, DBL_MAX}}, 5), cw);
    EXPECT_EQ(hex(host::outcome(tenfold.kind, r).bits), hex(b(INFINITY)));
    EXPECT_NE(r.flags_raised() & overflow_flag, 0) << setting(cw);
}

// Floating-point traps under an unmasked setting: a guarded call records
// the first and goes on with every exception masked.
DWORD trap_in(const Export& e, const std::vector<uint32_t>& w) {
    return host::call_guarded(resolve(e), w, host::cw_trapping).exception;
}

TEST_F(Loaded, UnmaskedExceptionsTrapOnlyForTheRowsOwnArithmetic) {
    if (!host::x87_traps_unmasked())
        GTEST_SKIP() << host::x87_never_traps_reason;
    // 10 x the largest binary64 overflows in the row's own arithmetic.
    EXPECT_EQ(trap_in(model::find("II11111111"), reals({{0, DBL_MAX}}, 5)), static_cast<DWORD>(EXCEPTION_FLT_OVERFLOW));

    const Export& round = model::find("II111iiIiI");
    for (double x : {1e308, -1e308, DBL_MAX}) {
        for (int32_t places : {2, 9}) {
            std::vector<uint32_t> w = reals({{0, x}}, 6);
            w[2] = static_cast<uint32_t>(places);
            EXPECT_EQ(trap_in(round, w), 0u) << x << " places " << places;
        }
    }
    operands::Random rng(6);
    for (const Export& e : model::exports()) {
        for (int i = 0; i < 10; ++i) {
            const std::vector<uint32_t> w = operands::ordinary_block_for(e, rng);
            EXPECT_EQ(trap_in(e, w), 0u) << e.name() << " block " << describe(w);
        }
    }
}

}  // namespace

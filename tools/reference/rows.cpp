// What each export of zv3.dll must do, one row each, written from the
// library's contract apart from its export table (frame/exports.tbl; the
// two are compared by tests/reference_rows_test.cpp): tag, block size,
// result type, the operands it reads and how its result follows from them.
// How a row is worked out (on this x87 or exactly) is evaluators.h's.
#include "reference/evaluators.h"

namespace model {

std::vector<Export> reference_rows() {
    using namespace evaluators;
    return {
        pass("iiIiIiiiii", 3, "D0"), pass("iIiI1111iI", 3, "D0"), pass("IiiIIiIii1", 4, "D0"),
        pass("IiIiIiiiI1", 5, "D0"), pass("1iIIi11IiI", 5, "D0"), pass("I1Iii1IiII", 5, "D0"),
        pass("11I11i1iii", 7, "D0"), pass("iIiIIIiII1", 7, "D0"), pass("1i1i11ii11", 8, "D0"),
        pass("11I1iIiI1i", 8, "D0"), pass("I1ii1ii1iI", 3, "D1"), pass("ii1iiI11II", 6, "D1"),
        pass("11i1iii1iI", 7, "D1"), pass("iIi1Ii11iI", 9, "D1"), pass("iiiII11IiI", 6, "D2"),
        pass("ii111I1iII", 7, "D2"), pass("i1Iii1iIIi", 5, "D3"), pass("i11IIi11II", 9, "D3"),
        pass("1IiI1111II", 10, "D3"), pass("i1Ii1IIiii", 11, "D4"), pass("1IIiI111I1", 11, "D5"),
        pass("iI11IIi1Ii", 1, "I0"), pass("I1iiiiI111", 3, "I0"), pass("iI11II11II", 3, "I0"),
        pass("i1iii11i1i", 4, "I0"), pass("1IiIIiiIIi", 5, "I4"), pass("iIiI1I1i11", 4, "L0"),
        pass("1iII1IIIiI", 5, "L0"),

        fixed_int("IiiII11i1i", 3, 1), fixed_int("iiIiIi11Ii", 4, 1), fixed_int("ii1i1iIi1i", 5, 1),
        fixed_int("11Ii1IIiii", 5, 1), fixed_int("1III1IIi1I", 5, 1), fixed_int("I1ii1II1I1", 7, 1),
        fixed_int("1I1I11iIiI", 7, 1), fixed_int("1IiIIiI1Ii", 7, 1),
        fixed_int("11iI11iiii", 2, 0), fixed_int("i1i1IiI111", 4, 0), fixed_int("11iiIiIIII", 4, 0),
        fixed_int("111i11I11i", 4, 0), fixed_int("iIIii1Iiii", 4, 0), fixed_int("I1111II11I", 5, 0),
        fixed_int("11ii1i1I11", 5, 0), fixed_int("i11ii1iIii", 5, 0), fixed_int("1iiIiiiiiI", 5, 0),
        fixed_int("iIiIiIII1I", 5, 0), fixed_int("1II1I1iI1i", 6, 0), fixed_int("1i11I11IIi", 6, 0),
        fixed_int("Iii1IiI1I1", 6, 0), fixed_int("I1i1III1I1", 7, 0), fixed_int("iiiii1II1I", 13, 0),
        fixed_int("1IiiIIiIII", 6, 2), fixed_int("II1IiI11iI", 4, 999),
        fixed_real("1IIIii1iiI", 4, 0.0), fixed_real("1i1I1I1I1i", 4, 0.0), fixed_real("11i1111I1I", 4, 0.0),
        fixed_real("I1iiiIiII1", 5, 0.0), fixed_real("1iIIi1i11I", 5, 0.0), fixed_real("111iI1I1ii", 5, 0.0),
        fixed_real("iI11IIiiII", 5, 0.0), fixed_real("11IIII1i1I", 5, 0.0), fixed_real("111I1IiII1", 5, 0.0),
        fixed_real("1iIi1i1III", 6, 0.0), fixed_real("1iii1I11i1", 7, 0.0),
        fixed_real("IiIII1111I", 5, 1000000.0),

        absolute("I1IIIIIII1", 5, "D0", [](auto o) { return absolute_value(o.D(0)); }),
        absolute("1iiIiIII1i", 3, "D0", [](auto o) { return absolute_value(o.D(0)); }),
        absolute("11IIIiI1I1", 7, "D0", [](auto o) { return absolute_value(o.D(0)); }),
        absolute("IIiIIii1I1", 5, "D1", [](auto o) { return absolute_value(o.D(1)); }),
        computed("II11111111", 5, "D0", [](auto o) { return 10.0L * o.D(0); }),
        computed("iiII1iiiIi", 3, "D0", [](auto o) { return 10.0L * o.D(0); }),
        computed("iIiIIi1iI1", 4, "D0 D2", [](auto o) { return (o.D(0) / 1000.0L) * o.D(2); }),
        row("i11II1II11", 2, Kind::int32, "I0",
            [](Words w) { return integer(static_cast<int32_t>(w[0] * 10u)); }),
        row("11111i11ii", 5, Kind::int32, "I0",
            [](Words w) { return integer(static_cast<int32_t>(w[0] - 1u)); }),
        row("1iiiIIii1i", 5, Kind::int32, "I2",
            [](Words w) { return integer(static_cast<int32_t>(w[2] - 1u)); }),
        row("iiIi1iiII1", 4, Kind::int32, "I2",
            [](Words w) { return integer(static_cast<int32_t>(w[2] - 1u)); }),
        row("1iiIiII1iI", 2, Kind::int64, "I0", [](Words w) { return integer(int32_at(w, 0)); }),
        computed("111i1I1Ii1", 6, "I1", [](auto o) { return o.R(1); }),
        computed("iII1iIi1ii", 9, "D3 D5", [](auto o) { return o.D(3) - o.D(5); }),
        computed("iII1ii11ii", 10, "D3 D5", [](auto o) { return o.D(3) - o.D(5); }),
        computed("i1I1I11Iii", 9, "D0 D3 D5", [](auto o) { return o.D(0) - (o.D(3) * o.D(5)); }),
        computed("1i1I1111II", 9, "D0 D2 D5", [](auto o) { return (o.D(2) * o.D(5)) + o.D(0); }),
        computed("1111II1iiI", 9, "D1 D3 D5", [](auto o) { return (o.D(1) - o.D(3)) / o.D(5); }),
        computed("iIIiiI1Ii1", 8, "D1 I3 D4 D6",
             [](auto o) { return (o.D(4) * o.D(1)) + (o.R(3) * o.D(6)); }),
        computed("I11III1iII", 7, "I0 D1 D3 I5",
                 [](auto o) { return (o.D(1) / o.R(0)) / (o.D(3) / o.R(5)); }),
        computed("II111iiIiI", 6, "D0 I2", [](auto o) { return round_to_places(o, o.D(0), o.I(2)); }),
        computed("i1I1iII1I1", 7, "D0 I2", [](auto o) { return round_to_places(o, o.D(0), o.I(2)); }),
        computed("I1iii1i1I1", 5, "I1 D2", [](auto o) { return round_to_places(o, o.D(2), o.I(1)); }),
        computed("IiiI11iiIi", 5, "D1 I3", [](auto o) { return round_to_places(o, o.D(1), o.I(3)); }),
        computed("I1Iii1i1ii", 7, "I1 D4", [](auto o) { return round_to_places(o, o.D(4), o.I(1)); }),
        computed("11I1ii1I11", 6, "I0 D4", [](auto o) { return round_to_places(o, o.D(4), o.I(0)); }),
        compared("iii1ii1IIi", 8, "D0 D2", [](auto o) { return larger_of(o.D(0), o.D(2)); }),
        compared("IIiiii11ii", 8, "D0 D2", [](auto o) { return larger_of(o.D(0), o.D(2)); }),
        compared("111i11ii11", 6, "D2 D4", [](auto o) { return larger_of(o.D(2), o.D(4)); }),
        compared("iIIiIIiI1I", 7, "D0 D2", [](auto o) { return smaller_of(o.D(0), o.D(2)); }),
        compared("1111iIiI1i", 8, "D2 D4", [](auto o) { return smaller_of(o.D(2), o.D(4)); }),
        compared("11IIiIi111", 8, "D1 D5", [](auto o) { return smaller_of(o.D(5), o.D(1)); }),
        natural_log_row("1IIiI1ii11", 2, Convention::caller_pops),
        row("1Iii111iIi", 0, Kind::real, "", [](Words) { return real_bits(0xC0026BB1BBB55515ull); }, Convention::caller_pops),

        row("1iiIII1i1I", 3, Kind::text, "",
            [](Words) { return Expected{0, L"Paused... Remaining Time :"}; }),
        row("11II1i1II1", 7, Kind::int64, "L0 I2 I5",
            [](Words w) { return integer(int64_t{int32_at(w, 2)} + 60 * int64_t{int32_at(w, 5)} - int64_at(w, 0)); }),
        row("iIIiiiI1i1", 1, Kind::text, "I0",
            [](Words w) { return Expected{0, time_text(int32_at(w, 0), regional_time_separator())}; }, Convention::caller_pops),
    };
}

}  // namespace model

#!/usr/bin/python3
"""Writes values/natural_log_table.h, the constants of the library's
logarithm, to standard output; with --check FILE, exits 1 unless FILE
holds exactly that (the suite's check that the table was made here):

  python3 tools/natural_log_table.py > values/natural_log_table.h
  python3 tools/natural_log_table.py --check values/natural_log_table.h

Every constant is worked out here with exact fractions, or with Python's
decimal module at 120 significant digits (about 400 bits; its ln is
correctly rounded at that precision) for logarithms, and rounded once to
the fixed-point scale the library keeps it at, to nearest.  Multi-word
constants are written highest word first, like every multi-word value of
natural_log.cpp.

The script also checks each fact the error bounds of natural_log.cpp rest
on (the ranges of the reduced operands, the sizes of the words, the terms
of each budget) and stops if one fails; the bounds it writes out are the
sums of those budgets, rounded up.
"""
import contextlib
import decimal
import io
import sys
from decimal import Decimal
from fractions import Fraction
import math

decimal.getcontext().prec = 120

INDEX_BITS = 7        # the significand's first fraction bits pick a row of the first step
ROWS = 1 << INDEX_BITS
FOLDED_FROM = 53      # rows from the one holding sqrt(2) (1 + 53/128 = 1.41406) on use m / 2
SECOND_BITS = 13      # the second step's row: z1 rounded to a multiple of 2^-13
SECOND_ROWS = 129     # j = -64 .. 64
SECOND_SCALE = 14     # r2 = R2 / 2^14
ZETA = Fraction(3, 1 << 15)  # |z2| <= 3 2^-15 < 2^-13.41 (checked below)
ACCURATE_SCALE = 180  # the accurate sum's unit 2^-180
FAST_SCALE = 116      # the fast tables' unit 2^-116
FAST_UNIT = 84        # the fast sum's unit 2^-84 (the tables' top 96 bits)
COEFFICIENTS = 16     # the accurate series S: (-1)^k / (k + 3) for k = 0 .. 15
LOW_EXPONENT, HIGH_EXPONENT = -1074, 1024  # e' (after the fold)

def frac_pow2(k) -> Fraction:
    return Fraction(2) ** k


def nearest(q: Fraction) -> int:
    return (q.numerator * 2 + q.denominator) // (2 * q.denominator)


def ceil(q: Fraction) -> int:
    return -((-q.numerator) // q.denominator)


def ln(q: Fraction) -> Decimal:
    return (Decimal(q.numerator) / Decimal(q.denominator)).ln()


def fixed(value: Decimal, scale: int) -> int:
    return int((value * (Decimal(2) ** scale)).to_integral_value(rounding=decimal.ROUND_HALF_EVEN))


def words(value: int, count: int) -> list:
    """value in two's complement over count 64-bit words, highest first."""
    assert -(1 << (64 * count - 1)) <= value < (1 << (64 * count - 1))
    value &= (1 << (64 * count)) - 1
    return [(value >> (64 * k)) & ((1 << 64) - 1) for k in reversed(range(count))]


def upper_log2(q: Fraction) -> float:
    return math.log2(q.numerator) - math.log2(q.denominator)


def first_step():
    """For each row: R with r = R / 2^11 (r = R / 2^10 for a folded row), so
    that m * R / 2^11 = 1 + z1, and -ln r at 2^-180."""
    out = []
    for i in range(ROWS):
        low, high = 1 + Fraction(i, ROWS), 1 + Fraction(i + 1, ROWS)
        if i == 0:
            R = 1 << 11  # r = 1: x close to 1 keeps its z exact and alone
        elif i == ROWS - 1:
            R = 1 << 10  # r = 1 for m / 2 just below 1
        else:
            R = nearest(Fraction(1 << 11) / ((low + high) / 2))
        folded = i >= FOLDED_FROM
        r = Fraction(R, 1 << (10 if folded else 11))
        # z1 over the row: m in [low, high), |z1| below 2^-7 (z_high is not
        # reached), so that m * R - 2^63 fits 57 bits.
        z_low, z_high = low * R / (1 << 11) - 1, high * R / (1 << 11) - 1
        assert -Fraction(1, 128) < z_low and z_high <= Fraction(1, 128), i
        assert 1 << 10 <= R <= 1 << 11
        out.append((R, fixed(-ln(r), ACCURATE_SCALE)))
    # Folding puts m / 2 in [0.70703, 1) and m in [1, 1.41406): row
    # FOLDED_FROM is the one that holds sqrt(2), so |ln| of either stays
    # below 0.3467 (ln 2 - 0.3467 > 1/4 bounds |ln x| below when e' != 0).
    assert 1 + Fraction(FOLDED_FROM, ROWS) < Fraction(14143, 10000) < 1 + Fraction(FOLDED_FROM + 1, ROWS)
    assert Fraction(14142, 10000) > 1 + Fraction(FOLDED_FROM, ROWS)
    assert ln(1 + Fraction(FOLDED_FROM, ROWS)) < Decimal("0.3467") and -ln((1 + Fraction(FOLDED_FROM, ROWS)) / 2) < Decimal("0.3467")
    assert Decimal(2).ln() - Decimal("0.3467") > Decimal("0.25")
    return out


def second_step():
    """For each j = -64 .. 64: R2 with r2 = R2 / 2^14, so that (1 + z1) r2 =
    1 + z2 for every z1 that rounds to j 2^-13, and -ln r2 at 2^-116."""
    out = []
    for j in range(-(SECOND_ROWS // 2), SECOND_ROWS // 2 + 1):
        # z1 = d / 2^63 with j = floor((d + 2^49) / 2^50): z1 in [j - 1/2, j + 1/2) 2^-13.
        z_low = Fraction(2 * j - 1, 1 << (SECOND_BITS + 1))
        z_high = Fraction(2 * j + 1, 1 << (SECOND_BITS + 1))
        if j == 0:
            R2 = 1 << SECOND_SCALE  # r2 = 1: next to 1, z2 = z1 exactly
        else:
            best = None
            centre = nearest(frac_pow2(SECOND_SCALE) / (1 + Fraction(j, 1 << SECOND_BITS)))
            for R in range(centre - 4, centre + 5):
                worst = max(abs((1 + z_low) * R / (1 << SECOND_SCALE) - 1), abs((1 + z_high) * R / (1 << SECOND_SCALE) - 1))
                if best is None or worst < best[0]:
                    best = (worst, R)
            R2 = best[1]
        worst = max(abs((1 + z_low) * R2 / (1 << SECOND_SCALE) - 1), abs((1 + z_high) * R2 / (1 << SECOND_SCALE) - 1))
        assert worst <= ZETA, j
        assert R2 < 1 << 15
        out.append((R2, fixed(-ln(Fraction(R2, 1 << SECOND_SCALE)), FAST_SCALE)))
    # |z1| < 2^-7 gives |j| <= 64: the table covers every row.
    assert (Fraction(1, 128) * (1 << SECOND_BITS) + Fraction(1, 2)) // 1 == SECOND_ROWS // 2
    # z2 2^77 < 2^64: its magnitude fits one word.
    assert ZETA * frac_pow2(77) < frac_pow2(64)
    return out


def fast_bound(c3, c5, c6, c7):
    """The fast phase's error, in units of 2^-84 (general case), item by
    item as natural_log.cpp states it; returns it rounded up."""
    w = ZETA
    # Q = 1/5 - s w/6 + w^2/7 at 2^-34: c5 rounded to nearest, w/6 and
    # w^2/7 each floored once after exact products of floored inputs.
    eq = abs(Fraction(c5) * frac_pow2(-34) - Fraction(1, 5))  # the coefficient itself
    eq += frac_pow2(-45) / 6 + w * abs(Fraction(c6) * frac_pow2(-32) - Fraction(1, 6)) + frac_pow2(-34)  # w/6
    eq += frac_pow2(-58) / 7 + w * w * abs(Fraction(c7) * frac_pow2(-32) - Fraction(1, 7)) + frac_pow2(-34)  # w^2/7
    q_max = Fraction(1, 5) + w / 6 + w * w / 7 + eq
    assert q_max * frac_pow2(34) < frac_pow2(32)  # Q fits an unsigned word
    # P = 1/3 - s w/4 + w^2 Q at 2^-64.
    ep = abs(Fraction(c3) * frac_pow2(-64) - Fraction(1, 3))  # 1/3
    ep += frac_pow2(-64)  # w/4 floored
    ep += frac_pow2(-58) * q_max + w * w * eq + frac_pow2(-64)  # w^2 floored to 2^-58, Q's error, the product floored
    p_max = Fraction(1, 3) + w / 4 + w * w * q_max + ep
    assert p_max < 1 and Fraction(1, 3) - w / 4 - ep > 0  # P fits a word and is positive
    # w^3 at 2^-103: w^2 floored to 2^-90 (< 1 unit of 2^-90, times w),
    # then the high word of a product rounded down by less than 3 units.
    e_w3 = frac_pow2(-90) * w + 3 * frac_pow2(-103)
    # T = w^3 P at 2^-103: the high word of a product, rounded down by less
    # than 3 units, from w^3 (low by e_w3) and P (off by ep).
    e_t = 3 * frac_pow2(-103) + e_w3 * p_max + w ** 3 * ep
    t_max = w ** 3 * p_max
    assert t_max * frac_pow2(103) < frac_pow2(64)
    # The sum is kept at 2^-84: each table row (rounded to nearest at 2^-116,
    # or 2^-180 for -ln r1) is its top 96 bits, rounded down to 2^-84.
    unit = frac_pow2(-FAST_UNIT)
    items = {
        "e' ln 2 (two multiples, each rounded to 2^-116, then down to 2^-84)": 2 * (unit + frac_pow2(-117)),
        "-ln r1 (rounded to 2^-180, then down to 2^-84)": unit + frac_pow2(-181),
        "-ln r2 (rounded to 2^-116, then down to 2^-84)": unit + frac_pow2(-117),
        "z2 (exact)": 0,
        "z2^2 / 2 (rounded down to 2^-84)": unit,
        "z2^3 P (its products at 2^-103, then rounded down to 2^-84)": e_t + unit,
        "the series' tail, z^8/8 + ...": w ** 8 / 8 / (1 - w),
    }
    total = sum(items.values())
    # |ln x| > 2^-14.01 (natural_log.cpp's head) keeps the sum's top word
    # nonzero, and |ln x| < 745 keeps it below 2^94 units: the rounding test
    # finds 1 to 26 leading zeros in it.
    assert frac_pow2(-14) * Fraction(99, 100) - total > frac_pow2(64 - FAST_UNIT)
    assert 745 < frac_pow2(94 - FAST_UNIT)
    return ceil(total / unit), items, ep


def near_one_bound(ep):
    """Next to 1 (e' = 0, r1 = r2 = 1), with z = +-W 2^-(63 + k), W in
    [2^62, 2^63) and k >= 14, the unit is 2^-(126 + k).  Returns (c, a):
    the error is below c 2^(65 - 2k) + 2 + 2^(a - 7k) units for every k."""
    # T = w^3 P: w^3 from w^2 floored (< 1 unit of its last place, times
    # w_n < 1/2 of a unit) and a product rounded down by less than 3 units;
    # then P (< 1) times w^3's error, less than 3 units more, and w^3 < 2^61
    # of its units times P's own error.
    w = frac_pow2(-14)
    p_max = Fraction(1, 3) + w / 4 + w * w / 4 + ep
    c = 3 + (Fraction(1, 2) + 3) * p_max + frac_pow2(61) * ep
    # The series' tail: |z|^8/8 / (1 - |z|) with |z| < 2^-k, in units
    # 2^-(126 + k): 2^(126 + k - 8k) / 8 (1.0001) < 2^(124 - 7k).
    return ceil(c), 124


def accurate_bound():
    """The accurate cube term's error (natural_log.cpp's cube_term_accurate),
    z_n^3 S against z_n^3 times the whole series, in units of 2^-180,
    rounded up."""
    z = Fraction(1, 128)
    s_error = z ** COEFFICIENTS / (COEFFICIENTS + 3) / (1 - z) + Fraction(3, 2) * frac_pow2(-128) / (1 - z)
    assert s_error < frac_pow2(-116) * Fraction(87, 100)  # 2^-116.19 < 0.88 2^-116
    cube = z ** 3 * s_error + z * frac_pow2(-128)
    assert cube < frac_pow2(-134) * Fraction(62, 100)  # 2^-134.7 < 0.616 2^-134
    return ceil(cube * frac_pow2(ACCURATE_SCALE))


def print_words_table(declaration: str, values: list, count: int) -> None:
    """A C++ array of multi-word constants, one row each, highest word first."""
    print(declaration + " = {")
    for value in values:
        print("    {" + ", ".join(f"0x{w:016X}" for w in words(value, count)) + "},")
    print("};")


def print_fast_rows(declaration: str, values: list) -> None:
    """A C++ array of constants at 2^-FAST_SCALE, each as the fast sum reads
    it: its top 96 bits (rounded down) as {the low 32 bits, the high 64},
    two's complement, in the order of SSE2's two lanes."""
    print("alignas(16) " + declaration + " = {")
    for value in values:
        top = value >> 32
        assert -(1 << 95) <= top < (1 << 95)
        print(f"    {{0x{top & 0xFFFFFFFF:016X}, 0x{(top >> 32) & ((1 << 64) - 1):016X}}},")
    print("};")


def print_number_table(declaration: str, values: list, per_line: int) -> None:
    """A C++ array of small numbers, per_line to a line."""
    print(declaration + " = {")
    for k in range(0, len(values), per_line):
        print("    " + " ".join(f"{v}," for v in values[k:k + per_line]))
    print("};")


def main() -> None:
    rows = first_step()
    second = second_step()
    ln2 = fixed(Decimal(2).ln(), ACCURATE_SCALE)
    series = [fixed(Decimal((-1) ** k) / Decimal(k + 3), 128) for k in range(COEFFICIENTS)]
    c3 = nearest(frac_pow2(64) / 3)
    c5 = nearest(frac_pow2(34) / 5)
    c6 = nearest(frac_pow2(32) / 6)
    c7 = nearest(frac_pow2(32) / 7)
    bound, items, ep = fast_bound(c3, c5, c6, c7)
    near_c, near_a = near_one_bound(ep)
    cube_bound = accurate_bound()
    # Next to 1, in units of 2^-(94 + k): W's rounding and the shift of
    # z^2/2, t's error and the shift of z^3 P, the tail.
    near_bounds = [ceil(frac_pow2(31 - k) + frac_pow2(17) + near_c * frac_pow2(33 - 2 * k) + frac_pow2(5)
                        + frac_pow2(near_a - 32 - 7 * k)) for k in range(14, 53)]
    # The rounding test needs no more than about 2^-20 of a last place (a
    # last place is 2^40 units or more next to 1).
    assert max(near_bounds) < frac_pow2(21)
    # The margins: (E + 1) 2^(21 + zeros) + 16 units of `below` must fit a
    # word for the largest E and the largest count of leading zeros (26 in
    # the general case, 3 next to 1).
    assert ((bound + 1) << 47) + 16 < 1 << 63 and ((max(near_bounds) + 1) << 24) + 16 < 1 << 63

    print("// The constants of natural_log.cpp.  Made by tools/natural_log_table.py:")
    print("//   python3 tools/natural_log_table.py > values/natural_log_table.h")
    print("// Each is rounded to nearest from an exact or 400-bit value; multi-word")
    print("// constants are two's complement, highest word first.")
    print("#pragma once")
    print()
    print("#include <cstdint>")
    print()
    print("namespace zv3 {")
    print("namespace natural_log_table {")
    print()
    print(f"// Row {FOLDED_FROM} holds sqrt(2); from it on m is halved: x = 2^(e+1) * (m / 2).")
    print(f"constexpr int folded_from = {FOLDED_FROM};")
    print()
    print("// ln 2 at 2^-180.")
    print("constexpr uint64_t ln2[3] = {" + ", ".join(f"0x{w:016X}" for w in words(ln2, 3)) + "};")
    print()
    print("// e' ln 2 = (e' >> 5) 32 ln 2 + (e' & 31) ln 2, each rounded to nearest at 2^-116 and")
    print("// then down to 2^-84, as {low 32 bits, high 64 bits}:")
    print(f"// 32 k ln 2 for k = {LOW_EXPONENT >> 5} .. {HIGH_EXPONENT >> 5} (row k - {LOW_EXPONENT >> 5}), and k ln 2 for k = 0 .. 31.")
    print(f"constexpr int ln2_multiples_first = {LOW_EXPONENT >> 5};")
    print_fast_rows(f"constexpr uint64_t ln2_times_32k[{(HIGH_EXPONENT >> 5) - (LOW_EXPONENT >> 5) + 1}][2]",
                    [fixed(Decimal(32 * k) * Decimal(2).ln(), FAST_SCALE)
                     for k in range(LOW_EXPONENT >> 5, (HIGH_EXPONENT >> 5) + 1)])
    print_fast_rows("constexpr uint64_t ln2_times_k[32][2]",
                    [fixed(Decimal(k) * Decimal(2).ln(), FAST_SCALE) for k in range(32)])
    print()
    print(f"// The first step's row i (m in [1 + i/{ROWS}, 1 + (i+1)/{ROWS})): R1, with m * R1 / 2^11 = 1 + z1 and |z1| < 2^-7.")
    print_number_table(f"constexpr uint16_t reciprocal[{ROWS}]", [R for R, _ in rows], 12)
    print()
    print("// Row i: -ln r1 at 2^-180, r1 = R1 / 2^11 (R1 / 2^10 for a folded row).")
    print_words_table(f"constexpr uint64_t minus_log_r[{ROWS}][3]", [L for _, L in rows], 3)
    print()
    print(f"// The second step's row j + 64 (z1 within 2^-14 of j 2^-13): R2, with (1 + z1) R2 / 2^14 = 1 + z2")
    print(f"// and |z2| <= 3 2^-15; R2 = 2^14 for j = 0.")
    print_number_table(f"constexpr uint16_t second_reciprocal[{SECOND_ROWS}]", [R for R, _ in second], 12)
    print()
    print("// Row j + 64: -ln r2 rounded to nearest at 2^-116 and then down to 2^-84, as {low 32 bits,")
    print("// high 64 bits}, r2 = R2 / 2^14.")
    print_fast_rows(f"constexpr uint64_t second_minus_log_r[{SECOND_ROWS}][2]", [L for _, L in second])
    print()
    print("// The fast series' coefficients: 1/3 at 2^-64, 1/5 at 2^-34, 1/6 and 1/7 at 2^-32.")
    print(f"constexpr uint64_t one_third = 0x{c3:016X};")
    print(f"constexpr uint32_t one_fifth = 0x{c5:08X};")
    print(f"constexpr uint32_t one_sixth = 0x{c6:08X};")
    print(f"constexpr uint32_t one_seventh = 0x{c7:08X};")
    print()
    print("// The accurate series S's coefficients (-1)^k / (k + 3) at 2^-128.")
    print_words_table(f"constexpr uint64_t series[{COEFFICIENTS}][2]", series, 2)
    print()
    print("// The fast sum's error bounds (natural_log.cpp derives them term by term;")
    print("// this script adds the terms up and rounds up): below fast_error_bound units")
    print(f"// of 2^-{FAST_UNIT} in general; next to 1, the bound of t (z^3 P) is near_one_error_factor")
    print("// units of 2^-(61 + 3k).")
    for name, value in items.items():
        print(f"//   {name}: 2^{upper_log2(Fraction(value) / frac_pow2(-FAST_UNIT)) if value else float('-inf'):.2f}")
    print(f"constexpr uint32_t fast_error_bound = {bound};  // 2^{math.log2(bound):.2f}")
    print(f"constexpr uint64_t near_one_error_factor = {near_c};")
    print("// So next to 1, with |z| in [2^-(k+1), 2^-k), the bound for k = 14 .. 52 (row k - 14)")
    print(f"// in units of 2^-(94 + k), rounded up: 2^(31 - k) + 2^17 + near_one_error_factor 2^(33 - 2k)")
    print(f"// + 2^5 + 2^({near_a - 32} - 7k).")
    print_number_table("constexpr uint32_t near_one_error_bound[39]", near_bounds, 6)
    print()
    print("// The accurate cube term's error bound, in units of 2^-180 (its unit, 2^-3sh")
    print("// times this, plus one).")
    print(f"constexpr uint64_t accurate_cube_bound = {cube_bound};  // 2^{math.log2(cube_bound):.2f}")
    print()
    print("}  // namespace natural_log_table")
    print("}  // namespace zv3")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--check"] and len(sys.argv) == 3:
        made = io.StringIO()
        with contextlib.redirect_stdout(made):
            main()
        with open(sys.argv[2], encoding="utf-8") as f:
            if f.read() != made.getvalue():
                sys.exit(f"natural_log_table.py: {sys.argv[2]} is not what this script makes; run it again")
    elif len(sys.argv) == 1:
        main()
    else:
        sys.exit(__doc__)

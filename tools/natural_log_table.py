#!/usr/bin/python3
"""Writes values/natural_log_table.h, the constants of the library's
logarithm, to standard output:

  python3 tools/natural_log_table.py > values/natural_log_table.h

Every constant is worked out here with Python's decimal module at 120
significant digits (about 400 bits; its ln is correctly rounded at that
precision) and rounded once to the fixed-point scale the library keeps it
at, so each is within half a unit of its last place.  The script also
checks the facts the library's error bounds rest on and stops if one fails.
"""
import decimal
from decimal import Decimal
from fractions import Fraction

decimal.getcontext().prec = 120

INDEX_BITS = 7       # the significand's first fraction bits pick a table row
ROWS = 1 << INDEX_BITS
FOLDED_FROM = 53     # rows from the one holding sqrt(2) (1 + 53/128 = 1.41406) on use m / 2
SCALE = 180          # the accumulator's scale: 2^-180
COEFFICIENTS = 16    # (-1)^k / (k + 3) for k = 0 .. 15


def nearest(q: Fraction) -> int:
    return (q.numerator * 2 + q.denominator) // (2 * q.denominator)


def ln(q: Fraction) -> Decimal:
    return (Decimal(q.numerator) / Decimal(q.denominator)).ln()


def fixed(value: Decimal, scale: int) -> int:
    return int((value * (Decimal(2) ** scale)).to_integral_value(rounding=decimal.ROUND_HALF_EVEN))


def limbs(value: int, count: int) -> list:
    """value in two's complement over count 64-bit words, lowest first."""
    assert -(1 << (64 * count - 1)) <= value < (1 << (64 * count - 1))
    value &= (1 << (64 * count)) - 1
    return [(value >> (64 * k)) & ((1 << 64) - 1) for k in range(count)]


def rows():
    """For each row: R with r = R / 2^11 (r = R / 2^10 for a folded row), so
    that m * R / 2^11 = 1 + z, and -ln r at 2^-180."""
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
        # z over the row: m in [low, high), |z| below 2^-7 everywhere (z_high
        # is not reached).
        z_low, z_high = low * R / (1 << 11) - 1, high * R / (1 << 11) - 1
        assert -Fraction(1, 128) < z_low and z_high <= Fraction(1, 128), i
        assert 1 << 10 <= R <= 1 << 11
        out.append((R, fixed(-ln(r), SCALE), folded))
    # Folding puts m / 2 in [0.70703, 1) and m in [1, 1.41406): row
    # FOLDED_FROM is the one that holds sqrt(2), so |ln| of either stays
    # below 0.3467 (ln 2 - 0.3467 > 1/4 bounds |ln x| below when e != 0).
    assert 1 + Fraction(FOLDED_FROM, ROWS) < Fraction(14143, 10000) and Fraction(14142, 10000) < 1 + Fraction(FOLDED_FROM + 1, ROWS)
    assert ln(1 + Fraction(FOLDED_FROM, ROWS)) < Decimal("0.3467") and -ln((1 + Fraction(FOLDED_FROM, ROWS)) / 2) < Decimal("0.3467")
    return out


def main() -> None:
    table = rows()
    ln2 = fixed(Decimal(2).ln(), SCALE)
    coefficients = [fixed(Decimal((-1) ** k) / Decimal(k + 3), 128) for k in range(COEFFICIENTS)]
    print("// The constants of natural_log.cpp.  Made by tools/natural_log_table.py:")
    print("//   python3 tools/natural_log_table.py > values/natural_log_table.h")
    print("// Each is rounded to nearest from a 400-bit value.")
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
    print("// ln 2 at 2^-180, two's complement, lowest word first.")
    print("constexpr uint64_t ln2[3] = {" + ", ".join(f"0x{w:016X}" for w in limbs(ln2, 3)) + "};")
    print()
    print("// (-1)^k / (k + 3) at 2^-128, two's complement {high, low}.")
    print(f"constexpr uint64_t series[{COEFFICIENTS}][2] = {{")
    for c in coefficients:
        low, high = limbs(c, 2)
        print(f"    {{0x{high:016X}, 0x{low:016X}}},")
    print("};")
    print()
    print(f"// Row i (m in [1 + i/{ROWS}, 1 + (i+1)/{ROWS})): R, with m * R / 2^11 = 1 + z and |z| < 2^-7.")
    print(f"constexpr uint16_t reciprocal[{ROWS}] = {{")
    for k in range(0, ROWS, 12):
        print("    " + " ".join(f"{R}," for R, _, _ in table[k:k + 12]))
    print("};")
    print()
    print("// Row i: -ln r at 2^-180, r = R / 2^11 (R / 2^10 for a folded row), two's complement, lowest word first.")
    print(f"constexpr uint64_t minus_log_r[{ROWS}][3] = {{")
    for _, L, _ in table:
        print("    {" + ", ".join(f"0x{w:016X}" for w in limbs(L, 3)) + "},")
    print("};")
    print()
    print("}  // namespace natural_log_table")
    print("}  // namespace zv3")


if __name__ == "__main__":
    main()

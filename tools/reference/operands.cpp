#include "reference/operands.h"

#include "values/bits.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace operands {
namespace {

constexpr int edge_block_count = 500;  // for each export

const uint64_t special_reals[] = {
    0x0000000000000000, 0x8000000000000000,  // +0, -0
    0x3FF0000000000000, 0xBFF0000000000000,  // +1, -1
    0x3FE0000000000000, 0x4004000000000000,  // 0.5, 2.5
    0xC004000000000000, 0x3FBFFFFFFFFFFFFF,  // -2.5, just below 0.125
    0xBFE0000000000000,                      // -0.5
    0x7FF0000000000000, 0xFFF0000000000000,  // +inf, -inf
    0x7FF8000000000000, 0xFFF8000000000000,  // quiet NaNs
    0x7FF8000000012345, 0x7FF0000000000001,  // quiet NaN with payload, signalling NaN
    0xFFF4000000000ABC, 0x0000000000000001,  // signalling NaN with payload, smallest subnormal
    0x000FFFFFFFFFFFFF, 0x8000000000000001,  // largest subnormal, -smallest subnormal
    0x0010000000000000, 0x7FEFFFFFFFFFFFFF,  // smallest normal, largest finite
    0xFFEFFFFFFFFFFFFF, 0x4330000000000000,  // -largest finite, 2^52
    0x432FFFFFFFFFFFFF, 0x4330000000000001,  // 2^52 - 0.5, 2^52 + 1
    0x4340000000000000, 0xC330000000000000,  // 2^53, -2^52
    0x7FE1CCF385EBC8A0, 0x3FF0147AE147AE14,  // 1e308, 1.005
    0x3FF3C28F5C28F5C3, 0x3FC0000000000000,  // 1.235, 0.125
    0x01A56E1FC2F8F359, 0x41E0000000000000,  // 1e-300, 2^31
    0xC1E0000000000000, 0x3FB999999999999A,  // -2^31, 0.1
};

// Reals whose product with a decimal scale of round-to-places (1, 10, ...,
// 10^7, 10^9) lands next to the largest binary64: DBL_MAX / 10^k and its
// two neighbours, of either sign.  Under a directed rounding the scaled
// value may round to DBL_MAX or beyond it.
const std::vector<uint64_t>& near_largest_scaled() {
    static const std::vector<uint64_t> reals = [] {
        std::vector<uint64_t> r;
        for (double scale : {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e9}) {
            volatile double quotient = DBL_MAX / scale;
            for (double x : {std::nextafter(quotient, 0.0), static_cast<double>(quotient),
                             std::nextafter(quotient, HUGE_VAL)})
                for (double signed_x : {x, -x}) {
                    uint64_t b;
                    std::memcpy(&b, &signed_x, 8);
                    if (std::isfinite(signed_x)) r.push_back(b);
                }
        }
        return r;
    }();
    return reals;
}

const int32_t special_ints[] = {0,  1,  -1,      2,           INT32_MIN, INT32_MAX, 7,          8,
                                9,  10, -3,      300000000,   2147483600, 86400,    -86400,     86399,
                                60, 3725, 90061, -2147483647};

double ordinary_real(Random& rng) {
    std::uniform_int_distribution<int> exponent(-40, 60);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    switch (rng() % 4) {
    case 0: {  // a decimal-looking number near a rounding halfway point
        const double k = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000);
        return k / 1000.0 + 0.0005;
    }
    case 1:  // a half-integer
        return static_cast<double>(static_cast<int64_t>(rng() % 20001) - 10000) + 0.5;
    default: {
        const double x = std::ldexp(mantissa(rng), exponent(rng));
        return rng() % 2 ? -x : x;
    }
    }
}

namespace binary64 = zv3::binary64;
using binary64::bits_of;
using binary64::value_of;
using binary64::fraction_mask;
using binary64::hidden_bit;  // the leading bit of a 53-bit significand

// The binary64 nearest below sig x 2^(exponent - 52) in magnitude (sig of
// 53 bits, its leading bit set): a subnormal, or 0, below the normal range;
// the largest binade's where exponent is beyond it.
uint64_t scaled(bool negative, uint64_t sig, int exponent) {
    const uint64_t sign = negative ? binary64::sign_bit : 0;
    if (exponent > binary64::max_exponent) exponent = binary64::max_exponent;
    if (exponent >= binary64::min_exponent)
        return sign | static_cast<uint64_t>(exponent + binary64::bias) << binary64::fraction_bits | (sig & fraction_mask);
    const int shift = binary64::min_exponent - exponent;
    return sign | (shift > binary64::fraction_bits ? 0 : sig >> shift);
}

int exponent_of(uint64_t bits) { return binary64::biased_exponent(bits) - binary64::bias; }
uint64_t significand_of(uint64_t bits) { return hidden_bit | (bits & fraction_mask); }

// A 53-bit significand with every bit random.
uint64_t long_significand(Random& rng) { return hidden_bit | (rng() & fraction_mask); }

// Pairs of significands (the binary64s in [1, 2) with these bits) whose
// exact product lies just above a number of 24 bits (the first six) or of
// 53 bits (the others): within 2^-62 of it, relative, while the partial
// products of their 32-bit halves carry into the product's upper half.
// Found by a search over A x B for 53-bit integers A, B.
const uint64_t near_short_products[][2] = {
    {0x3FF5E18FD261FB7A, 0x3FF1622A3A1A66C0}, {0x3FF64A2F3277909A, 0x3FF22DC0D4AB03C2},
    {0x3FF2A747BCBE94D3, 0x3FF6259A863F811B}, {0x3FFB0E6DCBD8953B, 0x3FF0C89668554834},
    {0x3FF1440C002C904C, 0x3FF43A3CE322841F}, {0x3FFF18581CB30883, 0x3FF0259BA2728091},
    {0x3FF90195D07044CF, 0x3FF196B3B8950BBA}, {0x3FF49E30C3907E4C, 0x3FF7B20E5E3C4994},
    {0x3FF0A3A4E8CAF9AD, 0x3FF8429CA8707506}, {0x3FF11B53153B68A5, 0x3FFB3688774C3A37},
    {0x3FF0A38357A0B2F2, 0x3FF45A44C3ABA86E}, {0x3FFB7FD7B6132E08, 0x3FF1419C43D896C2},
};

// Whole factors, each below 2^53, of 2^64 - 1 (the first six) and of
// 2^64 + 1: products 2^64 - 1 exactly, one unit below a power of two at
// 64 bits, and 2^64 + 1, halfway between two numbers of 64 bits.
const uint64_t factors_next_to_2_64[][2] = {
    {4294967295, 4294967297}, {3570783445, 5166021507}, {1431655765, 12884901891},
    {16843009, 1095216660735}, {65537, 281470681808895}, {3205, 5755614375572403},
    {274177, 67280421310721},
};

// The significand and exponent of a whole number below 2^53.
void whole(uint64_t n, uint64_t* sig, int* exponent) {
    int e = 52;
    while (!(n & hidden_bit)) {
        n <<= 1;
        --e;
    }
    *sig = n;
    *exponent = e;
}

// A real from the edges of each precision, of either sign.
uint64_t edge_real(Random& rng) {
    const bool negative = rng() & 1;
    const uint64_t sign = negative ? binary64::sign_bit : 0;
    switch (rng() % 8) {
    case 0:
        return special_reals[rng() % std::size(special_reals)];
    case 1:
        return near_largest_scaled()[rng() % near_largest_scaled().size()];
    case 2: {  // integers, halves and neighbours next to 2^24, 2^31, 2^32, 2^52, 2^53, 2^63 and 2^64
        static const int powers[] = {24, 31, 32, 52, 53, 63, 64};
        const int k = powers[rng() % std::size(powers)];
        const int steps[] = {k - 53, k - 52, k - 25, k - 24, -1, 0};
        const double step = std::ldexp(1.0, steps[rng() % std::size(steps)]);
        const double near = std::ldexp(1.0, k) + static_cast<double>(static_cast<int>(rng() % 7) - 3) * step;
        return sign | bits_of(near);
    }
    case 3: {  // 1 + 2^-j or 1 - 2^-j, scaled
        const int j = 1 + static_cast<int>(rng() % 53);
        const int scale = static_cast<int>(rng() % 121) - 60;
        if (rng() & 1) return scaled(negative, hidden_bit | hidden_bit >> j, scale);
        return scaled(negative, (hidden_bit << 1) - (hidden_bit << 1 >> j), scale - 1);
    }
    case 4: {  // next to the smallest normal, and the smallest subnormals
        const uint64_t near = rng() & 1 ? hidden_bit - 2 + rng() % 5 : 1 + rng() % 3;
        return sign | near;
    }
    case 5:  // next to the largest finite value and 2^1023
        return sign | (rng() & 1 ? binary64::largest - rng() % 3 : (binary64::largest & ~fraction_mask) + rng() % 3);
    case 6:  // every bit random, from any binade
        return scaled(negative, long_significand(rng),
                      static_cast<int>(rng() % (binary64::max_exponent + 1 - binary64::min_subnormal_exponent)) +
                          binary64::min_subnormal_exponent);
    default:
        return scaled(negative, long_significand(rng), static_cast<int>(rng() % 141) - 70);
    }
}

// An operand beside the ones that make an edge: mostly 1 or 0, which
// pass the others' value on through a product or a sum.
uint64_t companion(Random& rng) {
    static const uint64_t reals[] = {0x3FF0000000000000, 0x3FF0000000000000, 0x3FF0000000000000, 0x0000000000000000,
                                     0x8000000000000000, 0xBFF0000000000000, 0x4000000000000000, 0x3FE0000000000000};
    return reals[rng() % std::size(reals)];
}

int32_t edge_int(Random& rng) {
    static const int32_t ints[] = {1, 1, 1, 1, 1, 1, 1, -1, 0, 2, 3, 7, 8, 9, 10, 1000, 1000000000, INT32_MAX, INT32_MIN};
    return ints[rng() % std::size(ints)];
}

// A real d binades below big (d from 1 to 160): their sum or difference
// shifts it d bits, past 64 and 128 bits for some.
uint64_t apart_from(Random& rng, uint64_t big) {
    static const int distances[] = {1, 2, 23, 24, 25, 52, 53, 54, 62, 63, 64, 65, 66, 75, 76,
                                    100, 126, 127, 128, 129, 130, 160};
    static const uint64_t shapes[] = {hidden_bit, hidden_bit | hidden_bit >> 1, hidden_bit | 1,
                                      fraction_mask | hidden_bit};
    if (exponent_of(big) > binary64::max_exponent) return companion(rng);  // an infinity or a NaN: no binade to be apart from
    const int d = distances[rng() % std::size(distances)] + (rng() % 4 == 0 ? static_cast<int>(rng() % 3) - 1 : 0);
    const uint64_t sig = rng() % 3 == 0 ? long_significand(rng) : shapes[rng() % std::size(shapes)];
    return scaled(rng() & 1, sig, std::max(exponent_of(big), binary64::min_exponent) - d);
}

// An odd whole number of the given bits.
uint64_t odd_whole(Random& rng, int bits) { return (rng() & ((uint64_t{1} << (bits - 1)) - 1)) | uint64_t{1} << (bits - 1) | 1; }

// Two reals and their product: from the tables above, scaled, or both with
// every bit random; now and then scaled so that the product lies next to
// the smallest normal or the smallest subnormal.
void factors(Random& rng, uint64_t* a, uint64_t* b) {
    uint64_t sa, sb;
    int ea = 0, eb = 0;
    const unsigned pick = rng() % 5;
    if (pick == 3) {  // odd whole numbers whose product has 25, 54 or 65 bits (halfway between numbers of
                      // 24, 53 or 64 bits), or one bit more
        static const int product_bits[] = {25, 54, 65};
        const int bits = product_bits[rng() % std::size(product_bits)];
        const int first = bits / 2 + static_cast<int>(rng() % 2);
        whole(odd_whole(rng, first), &sa, &ea);
        whole(odd_whole(rng, bits + 1 - first), &sb, &eb);
    } else if (pick == 0) {
        const auto& p = near_short_products[rng() % std::size(near_short_products)];
        sa = significand_of(p[0]);
        sb = significand_of(p[1]);
    } else if (pick == 1) {
        const auto& p = factors_next_to_2_64[rng() % std::size(factors_next_to_2_64)];
        whole(p[0], &sa, &ea);
        whole(p[1], &sb, &eb);
    } else {
        sa = long_significand(rng);
        sb = long_significand(rng);
    }
    if (rng() % 4 == 0) {  // a product next to 2^-1022 or 2^-1074
        ea = -400 - static_cast<int>(rng() % 500);
        eb = (rng() & 1 ? binary64::min_exponent : binary64::min_subnormal_exponent) - ea + static_cast<int>(rng() % 3) - 2;
    } else {
        ea += static_cast<int>(rng() % 21) - 10;
        eb += static_cast<int>(rng() % 21) - 10;
    }
    *a = scaled(rng() & 1, sa, ea);
    *b = scaled(rng() & 1, sb, eb);
}

uint64_t real_bits(Random& rng) {
    const unsigned pick = rng() % 10;
    if (pick < 3) return special_reals[rng() % (sizeof special_reals / sizeof special_reals[0])];
    if (pick == 3) return near_largest_scaled()[rng() % near_largest_scaled().size()];
    if (pick < 5) return rng();
    return bits_of(ordinary_real(rng));
}

uint32_t int32_word(Random& rng) {
    const unsigned pick = rng() % 10;
    if (pick < 3) return static_cast<uint32_t>(special_ints[rng() % (sizeof special_ints / sizeof special_ints[0])]);
    if (pick < 7) return static_cast<uint32_t>(static_cast<int32_t>(rng() % 41) - 20);
    return static_cast<uint32_t>(rng());
}

uint64_t int64_bits(Random& rng) {
    const unsigned pick = rng() % 4;
    if (pick == 0) return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(int32_word(rng))));
    if (pick == 1) return static_cast<uint64_t>(1700000000 + static_cast<int64_t>(rng() % 100000));
    return rng();
}

}  // namespace

void put_real(std::vector<uint32_t>& w, int k, uint64_t bits) {
    w[k] = static_cast<uint32_t>(bits);
    w[k + 1] = static_cast<uint32_t>(bits >> 32);
}

std::vector<uint32_t> block_for(const model::Export& e, Random& rng) {
    std::vector<uint32_t> w(e.words);
    for (uint32_t& word : w) word = static_cast<uint32_t>(rng());
    for (const model::Operand& op : e.operands) {
        if (op.type == 'D') put_real(w, op.word, real_bits(rng));
        else if (op.type == 'L') put_real(w, op.word, int64_bits(rng));
        else w[op.word] = int32_word(rng);
    }
    return w;
}

std::vector<uint32_t> ordinary_block_for(const model::Export& e, Random& rng) {
    std::vector<uint32_t> w(e.words);
    for (uint32_t& word : w) word = static_cast<uint32_t>(rng());
    std::uniform_real_distribution<double> real(0.5, 1000.0);
    for (const model::Operand& op : e.operands) {
        if (op.type == 'D') {
            put_real(w, op.word, bits_of(real(rng)));
        } else if (op.type == 'L') {
            put_real(w, op.word, static_cast<uint64_t>(1700000000 + static_cast<int64_t>(rng() % 100000)));
        } else {
            w[op.word] = static_cast<uint32_t>(1 + rng() % 20);
        }
    }
    return w;
}

std::vector<std::vector<uint32_t>> edge_blocks(const model::Export& e) {
    std::vector<int> reals;  // the first word of each real operand
    for (const model::Operand& op : e.operands)
        if (op.type == 'D') reals.push_back(op.word);
    std::vector<std::vector<uint32_t>> blocks;
    if (!e.arithmetic || reals.empty()) return blocks;
    uint64_t seed = 31;
    for (char c : e.tag) seed = seed * 131 + static_cast<unsigned char>(c);
    Random rng(seed);
    // A block of random words, its integers 1 (or drawn), its reals from companion.
    auto blank = [&](bool draw_integers) {
        std::vector<uint32_t> w(e.words);
        for (uint32_t& word : w) word = static_cast<uint32_t>(rng());
        for (const model::Operand& op : e.operands) {
            if (op.type == 'I') w[op.word] = draw_integers ? static_cast<uint32_t>(edge_int(rng)) : 1;
            else if (op.type == 'L') put_real(w, op.word, int64_bits(rng));
        }
        for (int k : reals) put_real(w, k, companion(rng));
        return w;
    };
    auto whole_real = [](uint64_t n) {
        uint64_t sig;
        int exponent;
        whole(n, &sig, &exponent);
        return scaled(false, sig, exponent);
    };
    // A block of these reals, its integers 1.
    auto add = [&](std::initializer_list<std::pair<int, uint64_t>> set) {
        std::vector<uint32_t> w = blank(false);
        for (const auto& [k, bits] : set) put_real(w, k, bits);
        blocks.push_back(std::move(w));
    };
    const uint64_t one_and_a_half = scaled(false, hidden_bit | hidden_bit >> 1, 0);
    // One real of few bits, +-0.25, its integers 1: steps exact up to the
    // last, which alone is inexact (at 1 place 0.25 x 10 + 0.5 = 3 is
    // exact and 3 / 10 is not), so that a trap of the last step left for
    // after the return shows.  First, so that a check that runs every few
    // blocks runs one of them.
    if (reals.size() == 1)
        for (bool negative : {false, true}) add({{reals[0], scaled(negative, hidden_bit, -2)}});
    // Each two reals in either order: p ones (2 - 2^(1-p)) and a real one
    // unit of it up (2^(1-p)) whose last bit lies 52 places below, for p =
    // 24 and 53, a sum that carries into the next binade with a bit far
    // down; and 1.5 and a lone bit 64, 127 or 128 places below it, all that
    // is left of which after the shift is its last bit or the sticky bit.
    for (int i : reals)
        for (int j : reals)
            for (bool negative : {false, true}) {
                if (i == j) continue;
                for (int p : {24, 53})
                    add({{i, scaled(false, (hidden_bit << 1) - (uint64_t{1} << (53 - p)), 0)},
                         {j, scaled(negative, hidden_bit | 1, 1 - p)}});
                for (int d : {64, 127, 128}) add({{i, one_and_a_half}, {j, scaled(negative, hidden_bit, -d)}});
            }
    // With three reals, each one beside the product of the other two: a
    // product halfway between two binary64s (one that rounds down to even,
    // one up) and a real 64, 127, 128 or 129 binades below it, where the
    // sum's rounding at 64 bits decides the binary64 handed back; a
    // product just above a number of 24 or 53 bits beside 0; and 2^64 - 1
    // beside 2^64, a difference that cancels all but its last bit.
    if (reals.size() == 3) {
        const uint64_t halfway[][2] = {{(uint64_t{1} << 27) + 1, (uint64_t{1} << 26) + 1},
                                       {(uint64_t{1} << 27) + 1, (uint64_t{1} << 26) + 3}};
        for (size_t t = 0; t < 3; ++t) {
            const int i = reals[(t + 1) % 3], j = reals[(t + 2) % 3], k = reals[t];
            for (const auto& factors : halfway)
                for (int d : {64, 127, 128, 129})
                    for (bool negative : {false, true})
                        add({{i, whole_real(factors[0])}, {j, whole_real(factors[1])},
                             {k, scaled(negative, hidden_bit | hidden_bit >> 1, 53 - d)}});
            for (const auto& factors : near_short_products) add({{i, factors[0]}, {j, factors[1]}, {k, 0}});
            for (bool negative : {false, true})
                add({{i, whole_real(0xFFFFFFFF)}, {j, whole_real(0x100000001)}, {k, scaled(negative, hidden_bit, 64)}});
        }
    }
    // Random blocks: two of the reals (or the one) at edges; the third, if
    // any, makes a difference cancel, a sum shift far, or a quotient
    // nearly whole.
    for (int n = 0; n < edge_block_count; ++n) {
        std::vector<uint32_t> w = blank(true);
        const int i = reals[rng() % reals.size()];
        int j = reals[rng() % reals.size()];
        if (reals.size() > 1)
            while (j == i) j = reals[rng() % reals.size()];
        int third = -1;
        for (int k : reals)
            if (k != i && k != j) third = k;
        uint64_t x, y;
        switch (reals.size() == 1 ? 0 : rng() % 4) {
        case 0:
            put_real(w, i, edge_real(rng));
            if (reals.size() > 1 && rng() & 1) put_real(w, j, edge_real(rng));
            break;
        case 1:
            x = rng() & 1 ? edge_real(rng) : scaled(rng() & 1, long_significand(rng), static_cast<int>(rng() % 201) - 100);
            put_real(w, i, x);
            put_real(w, j, apart_from(rng, x));
            break;
        case 2: {
            factors(rng, &x, &y);
            put_real(w, i, x);
            put_real(w, j, y);
            volatile double product = value_of(x) * value_of(y);
            const unsigned how = rng() % 3;
            if (third >= 0 && how == 0) put_real(w, third, bits_of(rng() & 1 ? product : -product));
            if (third >= 0 && how == 1) put_real(w, third, apart_from(rng, bits_of(product)));
            break;
        }
        default: {  // the product of two factors over one of them
            factors(rng, &x, &y);
            volatile double product = value_of(x) * value_of(y);
            put_real(w, i, bits_of(product));
            put_real(w, j, rng() & 1 ? x : y);
            if (third >= 0) put_real(w, third, rng() & 1 ? 0 : companion(rng));
            break;
        }
        }
        blocks.push_back(std::move(w));
    }
    return blocks;
}

std::vector<std::vector<uint32_t>> special_blocks(const model::Export& e) {
    static const uint64_t reals[] = {
        0x0000000000000000, 0x8000000000000000, 0x0000000000000001, 0x8000000000000001,
        0x3FF0000000000000, 0xBFF0000000000000, 0x4004000000000000, 0xC004000000000000,
        0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF, 0x7FF0000000000000, 0xFFF0000000000000,
        0x7FF8000000012345, 0xFFF80000000ABCDE, 0x7FF4000000000ABC, 0xFFF0000000054321,
        // The smallest normal's successor and 1 - 2^-52: their product lies
        // within 2^-104 below the smallest normal, where underflow depends
        // on judging tininess after rounding.
        0x0010000000000001, 0x3FEFFFFFFFFFFFFE,
    };
    static const uint64_t int32s[] = {0, 1, 0xFFFFFFFF, 2, 9, 0x80000000, 0x7FFFFFFF};
    static const uint64_t int64s[] = {0, 1, 0xFFFFFFFFFFFFFFFF, 1700000000, 0x8000000000000000, 0x7FFFFFFFFFFFFFFF};
    struct Choice {
        const uint64_t* values;
        size_t count;
    };
    // An export of one real also takes +-0.5, whose sum with 0.5 at 0
    // places is a zero of either sign (-0 rounding down), and the reals
    // next to DBL_MAX / 10^k (round-to-places scales its one real).
    int real_operands = 0;
    for (const model::Operand& op : e.operands) real_operands += op.type == 'D';
    std::vector<uint64_t> one_real(std::begin(reals), std::end(reals));
    if (real_operands == 1) {
        one_real.insert(one_real.end(), {0x3FE0000000000000, 0xBFE0000000000000});
        one_real.insert(one_real.end(), near_largest_scaled().begin(), near_largest_scaled().end());
    }
    std::vector<Choice> choices;
    for (const model::Operand& op : e.operands) {
        if (op.type == 'D') choices.push_back({one_real.data(), one_real.size()});
        else if (op.type == 'L') choices.push_back({int64s, std::size(int64s)});
        else choices.push_back({int32s, std::size(int32s)});
    }
    std::vector<std::vector<uint32_t>> blocks;
    std::vector<size_t> pick(choices.size(), 0);
    for (;;) {
        std::vector<uint32_t> w(e.words, 0xA5A5A5A5);
        for (size_t k = 0; k < choices.size(); ++k) {
            const model::Operand& op = e.operands[k];
            const uint64_t v = choices[k].values[pick[k]];
            if (op.type == 'I') w[op.word] = static_cast<uint32_t>(v);
            else put_real(w, op.word, v);
        }
        blocks.push_back(std::move(w));
        // The next combination, the last operand fastest.
        size_t k = choices.size();
        while (k > 0 && ++pick[k - 1] == choices[k - 1].count) pick[--k] = 0;
        if (k == 0) return blocks;
    }
}

}  // namespace operands

// The text of the trace, built in a fixed buffer: no allocation and no C
// runtime, so that zv3trace.dll can use it during a host's call, and
// header-only, so that the suite tests the same code on the host side.
#pragma once

#include <cstdint>

#include "values/bits.h"

namespace trace_text {

// The exact decimal digits of n x 2^e2 (n > 0, below 2^56; e2 from -1076
// to 971): digits[0] is the first, nonzero, and the value is
// digits[0].digits[1..length-1] x 10^exponent.  Works on the value as a big
// integer, so that subnormals and the largest values are as exact as any.
struct Digits {
    static constexpr int most = 800;  // 5^1076 x 2^56 has 770
    char digits[most];
    int length;
    int exponent;
};

inline void exact_digits(uint64_t m, int e2, Digits* out) {
    // n = m x 2^e2 when e2 >= 0, else m x 5^-e2 (m x 2^e2 = n x 10^e2):
    // either way the value is n x 10^scale.  At most 2,556 bits.
    constexpr int max_limbs = 84;
    uint32_t n[max_limbs] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
    int limbs = n[1] ? 2 : 1;
    auto multiply = [&](uint32_t factor) {
        uint64_t carry = 0;
        for (int i = 0; i < limbs; ++i) {
            const uint64_t p = uint64_t{n[i]} * factor + carry;
            n[i] = static_cast<uint32_t>(p);
            carry = p >> 32;
        }
        if (carry != 0) n[limbs++] = static_cast<uint32_t>(carry);
    };
    int scale = 0;
    if (e2 >= 0) {
        for (int k = e2; k > 0; k -= 31) multiply(uint32_t{1} << (k < 31 ? k : 31));
    } else {
        scale = e2;
        int k = -e2;
        for (; k >= 13; k -= 13) multiply(1220703125u);  // 5^13
        uint32_t rest = 1;
        for (; k > 0; --k) rest *= 5;
        multiply(rest);
    }
    // n in base 10^9, least significant chunk first.
    constexpr int max_chunks = 96;
    uint32_t chunks[max_chunks];
    int count = 0;
    while (limbs > 0) {
        uint64_t remainder = 0;
        for (int i = limbs - 1; i >= 0; --i) {
            const uint64_t part = remainder << 32 | n[i];
            n[i] = static_cast<uint32_t>(part / 1000000000u);
            remainder = part % 1000000000u;
        }
        chunks[count++] = static_cast<uint32_t>(remainder);
        while (limbs > 0 && n[limbs - 1] == 0) --limbs;
    }
    int top_digits = 1;
    for (uint32_t t = chunks[count - 1]; t >= 10; t /= 10) ++top_digits;
    out->length = top_digits + 9 * (count - 1);
    out->exponent = out->length - 1 + scale;
    for (int i = 0; i < out->length; ++i) {
        const int from_bottom = out->length - 1 - i;
        uint32_t c = chunks[from_bottom / 9];
        for (int k = from_bottom % 9; k > 0; --k) c /= 10;
        out->digits[i] = static_cast<char>('0' + c % 10);
    }
    while (out->length > 1 && out->digits[out->length - 1] == '0') --out->length;
}

// The sign of a - b for two positive decimals (Digits or Decimal).
template <class A, class B>
int compare(const A& a, const B& b) {
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    const int longer = a.length > b.length ? a.length : b.length;
    for (int i = 0; i < longer; ++i) {
        const char x = i < a.length ? a.digits[i] : '0', y = i < b.length ? b.digits[i] : '0';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// A decimal of at most 17 significant digits: digits[0].digits[1..length-1]
// x 10^exponent.
struct Decimal {
    char digits[17];
    int length;
    int exponent;
};

// The fewest significant decimal digits (at most 17) that read back, by
// correct rounding, as the finite nonzero binary64 magnitude; of those, the
// nearest to its value (an exact tie to the even digit).

inline Decimal shortest_decimal(uint64_t magnitude) {
    // The value is m x 2^e2; the decimals that read back as it lie between
    // the midpoints to its neighbours, (4m -+ 2) x 2^(e2-2), or 4m - 1
    // below the lowest value of a binade, whose lower neighbour is nearer.
    namespace binary64 = zv3::binary64;
    const binary64::Parts parts = binary64::parts(magnitude);
    const uint64_t m = parts.significand;
    const int e2 = parts.exponent;
    const bool binade_start = binary64::fraction(magnitude) == 0 && binary64::biased_exponent(magnitude) > 1;
    const bool ends_included = m % 2 == 0;  // a tie reads back as the even one
    Digits value, low, high;
    exact_digits(m, e2, &value);
    exact_digits(4 * m - (binade_start ? 1 : 2), e2 - 2, &low);
    exact_digits(4 * m + 2, e2 - 2, &high);
    auto reads_back = [&](const Decimal& d) {
        const int above = compare(d, low), below = compare(d, high);
        return ends_included ? above >= 0 && below <= 0 : above > 0 && below < 0;
    };
    Decimal down{}, up{};
    for (int k = 1; k <= 17; ++k) {
        // The k-digit decimals next below and next above the value.
        const bool exact = value.length <= k;
        down.length = up.length = exact ? value.length : k;
        down.exponent = up.exponent = value.exponent;
        for (int i = 0; i < down.length; ++i) down.digits[i] = up.digits[i] = value.digits[i];
        if (!exact) {
            int i = k - 1;
            while (i >= 0 && up.digits[i] == '9') up.digits[i--] = '0';
            if (i < 0) {
                up.digits[0] = '1';
                up.length = 1;
                ++up.exponent;
            } else {
                ++up.digits[i];
                up.length = i + 1;
            }
            while (down.length > 1 && down.digits[down.length - 1] == '0') --down.length;
        }
        const bool down_ok = reads_back(down), up_ok = !exact && reads_back(up);
        if (!down_ok && !up_ok) continue;
        // Which is nearer: what lies beyond the k-th digit against a half.
        int beyond = 0;  // -1 below a half, 0 a half, 1 above
        if (!exact) {
            beyond = value.digits[k] < '5' ? -1 : value.digits[k] > '5' ? 1 : value.length > k + 1 ? 1 : 0;
        }
        const bool take_up =
            up_ok && (!down_ok || beyond > 0 || (beyond == 0 && !exact && (value.digits[k - 1] - '0') % 2 == 1));
        return take_up ? up : down;
    }
    return down;  // not reached: 17 digits always read back
}

// A line of at most Capacity - 1 bytes, always ended by a NUL (not part of
// its length); what goes past its end is dropped.
template <unsigned Capacity>
class Text {
public:
    static constexpr unsigned capacity = Capacity - 1;
    void add(const char* s) {
        while (*s) put(*s++);
    }
    void put(char c) {
        if (length_ < capacity) {
            text_[length_++] = c;
            text_[length_] = '\0';
        }
    }
    void hex(uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) put("0123456789ABCDEF"[(v >> (4 * i)) & 0xF]);
    }
    void unsigned_decimal(uint64_t v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) put(digits[--n]);
    }
    void decimal(int64_t v) {
        if (v < 0) put('-');
        unsigned_decimal(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    }
    // UTF-16 as UTF-8: a surrogate pair is one character of four bytes; a
    // surrogate without its other half becomes U+FFFD.
    void wide(const wchar_t* s) {
        for (; *s; ++s) {
            uint32_t c = static_cast<uint16_t>(*s);
            if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(s[1]) - 0xDC00);
                ++s;
            } else if (c >= 0xD800 && c < 0xE000) {
                c = 0xFFFD;
            }
            if (c < 0x80) {
                put(static_cast<char>(c));
            } else if (c < 0x800) {
                put(static_cast<char>(0xC0 | c >> 6));
                put(static_cast<char>(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                put(static_cast<char>(0xE0 | c >> 12));
                put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                put(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                put(static_cast<char>(0xF0 | c >> 18));
                put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                put(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    }
    // A binary64 in decimal, in one notation: the fewest significant digits
    // that read back as it, then "e" and the power of ten ("1e0",
    // "-6.931471805599453e-1", "5e-324"); "0", "inf", "nan" with their signs.
    void real(uint64_t bits) {
        if (bits >> 63) put('-');
        const uint64_t magnitude = zv3::binary64::magnitude(bits);
        if (magnitude == 0) return put('0');
        if (magnitude == zv3::binary64::infinity) return add("inf");
        if (magnitude > zv3::binary64::infinity) return add("nan");
        const Decimal d = shortest_decimal(magnitude);
        put(d.digits[0]);
        if (d.length > 1) put('.');
        for (int i = 1; i < d.length; ++i) put(d.digits[i]);
        put('e');
        decimal(d.exponent);
    }
    void clear() {
        length_ = 0;
        text_[0] = '\0';
    }
    const char* text() const { return text_; }
    unsigned length() const { return length_; }

private:
    char text_[Capacity] = "";
    unsigned length_ = 0;
};

// A call line, or a header line of short texts.  A call line is at most
// about 1,700 bytes: 13 words and a text of 256 escaped characters.
using Line = Text<2048>;
// A header or error line that quotes a path of up to 32,767 UTF-16 units.
using LongLine = Text<3 * 32768 + 1024>;

}  // namespace trace_text

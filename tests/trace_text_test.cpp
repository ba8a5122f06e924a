// The trace's text (tools/trace/text.h), as zv3trace.dll writes it: the
// decimal beside each binary64, the fewest digits that read back as it,
// always as DIGITS e EXPONENT, for every class of value; and file names as
// UTF-8; a line is a C string at every length.  The expected texts are the
// shortest round-trip texts of the values (their exact values in the
// comments), and a sweep holds the text against the standard library's
// shortest form.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "trace/text.h"

namespace {

std::string real_text(uint64_t bits) {
    trace_text::Line line;
    line.real(bits);
    return std::string(line.text(), line.length());
}

std::string utf8_text(const wchar_t* text) {
    trace_text::Line line;
    line.wide(text);
    return std::string(line.text(), line.length());
}

TEST(TraceText, ZerosInfinitiesAndNans) {
    EXPECT_EQ(real_text(0x0000000000000000ull), "0");
    EXPECT_EQ(real_text(0x8000000000000000ull), "-0");
    EXPECT_EQ(real_text(0x7FF0000000000000ull), "inf");
    EXPECT_EQ(real_text(0xFFF0000000000000ull), "-inf");
    EXPECT_EQ(real_text(0x7FF8000000000000ull), "nan");
    EXPECT_EQ(real_text(0xFFF0000000000001ull), "-nan");  // signalling
}

TEST(TraceText, SubnormalsAndTheEndsOfTheNormals) {
    const struct {
        uint64_t bits;
        const char* text;
    } cases[] = {
        // 4.94065645841246544...e-324, the smallest subnormal: any decimal
        // from 2.48e-324 to 7.41e-324 reads back as it.
        {0x0000000000000001ull, "5e-324"},
        {0x8000000000000001ull, "-5e-324"},
        {0x0000000000000002ull, "1e-323"},  // 9.88131291682493088...e-324
        // 2.22507385850720088902...e-308: the largest subnormal.
        {0x000FFFFFFFFFFFFFull, "2.225073858507201e-308"},
        // 2.22507385850720138309...e-308: the smallest normal, whose lower
        // neighbour is as near as its upper one.
        {0x0010000000000000ull, "2.2250738585072014e-308"},
        // 1.79769313486231570814...e308: the largest.
        {0x7FEFFFFFFFFFFFFFull, "1.7976931348623157e308"},
    };
    for (const auto& c : cases) EXPECT_EQ(real_text(c.bits), c.text) << std::hex << c.bits;
}

TEST(TraceText, NormalsInTheFewestDigitsThatReadBack) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1e0"},
        {-1.5, "-1.5e0"},
        {10.0, "1e1"},
        {1e22, "1e22"},
        {1e23, "1e23"},                // 9.99999999999999991611...e22
        {0.1, "1e-1"},                 // 0.1000000000000000055511...
        {1.005, "1.005e0"},            // 1.00499999999999989341...
        {2.01, "2.01e0"},              // 2.00999999999999978684...
        {-0.6931471805599453, "-6.931471805599453e-1"},
        {9007199254740992.0, "9.007199254740992e15"},     // 2^53
        {9223372036854775808.0, "9.223372036854776e18"},  // 2^63
        // Exact ties at the 18th digit: 17 digits are needed, rounded to even.
        {1234567890123456.75, "1.2345678901234568e15"},
        {1234567890123456.25, "1.2345678901234562e15"},
    };
    for (const auto& c : cases) EXPECT_EQ(real_text(zv3::binary64::bits_of(c.value)), c.text) << c.text;
}

// The standard library's shortest round-trip text in the trace's notation:
// "1.5e+00" as "1.5e0".
std::string shortest_by_the_library(uint64_t bits) {
    char s[64];
    const auto r = std::to_chars(s, s + sizeof s, zv3::binary64::value_of(bits), std::chars_format::scientific);
    std::string text(s, r.ptr);
    const size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    return text.substr(0, e + 1) + (negative ? "-" : "") + (exponent.empty() ? "0" : exponent);
}

TEST(TraceText, EveryBinadeAgreesWithTheLibrarysShortestForm) {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<uint64_t> values;
    namespace binary64 = zv3::binary64;
    for (uint64_t biased = 0; biased < binary64::max_biased; ++biased) {
        // Each binade's first value and its neighbours (where the gap below
        // is half the gap above), and random values in it.
        const uint64_t first = biased << binary64::fraction_bits;
        for (uint64_t b : {first, first + 1, first - 1, first | binary64::fraction_mask}) values.push_back(b);
        for (int k = 0; k < 40; ++k) values.push_back(first | (next() & binary64::fraction_mask));
    }
    for (uint64_t bits : values) {
        if (binary64::magnitude(bits) == 0 || binary64::biased_exponent(bits) == binary64::max_biased) continue;
        ASSERT_EQ(real_text(bits), shortest_by_the_library(bits)) << std::hex << bits;
    }
}

TEST(TraceText, NamesBecomeUtf8) {
    EXPECT_EQ(utf8_text(L"C:\\plain"), "C:\\plain");
    EXPECT_EQ(utf8_text(L"caf\u00E9 \u65E5\u672C"), "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    // U+1F600 is the surrogate pair D83D DE00 in UTF-16, four bytes in UTF-8.
    EXPECT_EQ(utf8_text(L"tr\xD83D\xDE00"), "tr\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_text(L"\xD83D\xDE00\xD83D\xDE00"), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
    // Half a pair is no character: U+FFFD in its place.
    EXPECT_EQ(utf8_text(L"a\xD83D" L"b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_text(L"a\xDE00"), "a\xEF\xBF\xBD");
}

}  // namespace

// A line's text is a C string at every length, up to its capacity and
// past it (what goes past is dropped): the header quotes one line in
// another by its text alone.
TEST(TraceText, TextIsNulTerminatedAtEveryLength) {
    trace_text::Text<16> line;
    std::string want;
    for (int n = 0; n < 20; ++n) {
        EXPECT_EQ(std::strlen(line.text()), line.length()) << "after " << n << " characters";
        EXPECT_EQ(std::string(line.text()), want);
        line.put(static_cast<char>('a' + n));
        if (want.size() < trace_text::Text<16>::capacity) want += static_cast<char>('a' + n);
    }
    EXPECT_EQ(line.length(), 15u);
    trace_text::Text<16> outer;
    outer.add("[");
    outer.add(line.text());
    EXPECT_EQ(std::string(outer.text()), "[abcdefghijklmn");
    line.clear();
    EXPECT_STREQ(line.text(), "");
}

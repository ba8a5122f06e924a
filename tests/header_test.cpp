// A host built the ordinary way: compiled against zv3.h and linked with the
// import library, calling exports of every convention and block size
// directly.  The stack pointer is read around each call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "zv3.h"

namespace {

uint32_t stack_pointer() {
    uint32_t esp;
    __asm__ volatile("mov %%esp, %0" : "=r"(esp) : : "memory");
    return esp;
}

// Runs call() and fails the test if the stack pointer moved across it.
template <class Call>
__attribute__((noinline)) auto balanced(const char* what, Call call) {
    const uint32_t before = stack_pointer();
    auto result = call();
    const uint32_t after = stack_pointer();
    EXPECT_EQ(before, after) << what;
    return result;
}
#define BALANCED(expr) balanced(#expr, [&]() __attribute__((noinline)) { return expr; })

uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

const uint32_t junk = 0x7FF80001;

TEST(HeaderHost, CalleeRemovesEveryBlockSize) {
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_iI11IIi1Ii(42)), 42);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_11iI11iiii(junk, junk)), 0);
    EXPECT_EQ(bits(BALANCED(Vorbask_A07E3B6D_8_iiIiIiiiii(-0.0, junk))), bits(-0.0));
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_I1ii1ii1iI(junk, 6.5)), 6.5);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_iIiI1I1i11(-2, junk, junk)), -2);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_I1IIIIIII1(-3.25, junk, junk, junk)), 3.25);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_II111iiIiI(1.005, 2, junk, junk, junk)), 1.0);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_11II1i1II1(1000, 1000, junk, junk, 5, junk)), 300);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_iIIiiI1Ii1(junk, 1e308, INT32_MIN, 2147483648.0, 1e308)), 0.0);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_1111II1iiI(junk, 7.0, 1.0, 2.0, junk, junk)), 3.0);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_iII1ii11ii(junk, junk, junk, 5.0, 1.5, junk, junk, junk)), 3.5);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_i1Ii1IIiii(junk, junk, junk, junk, 9.0, junk, junk, junk, junk, junk)), 9.0);
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_iiiii1II1I(junk, junk, junk, junk, junk, junk, junk, junk, junk, junk,
                                                      junk, junk, junk)),
              0);
    EXPECT_EQ(std::wstring(BALANCED(Vorbask_A07E3B6D_8_1iiIII1i1I(junk, junk, junk))), L"Paused... Remaining Time :");
}

TEST(HeaderHost, CallerRemovesItsBlock) {
    EXPECT_EQ(bits(BALANCED(Vorbask_A07E3B6D_8_1IIiI1ii11(1.0))), bits(0.0));
    EXPECT_TRUE(std::isinf(BALANCED(Vorbask_A07E3B6D_8_1IIiI1ii11(0.0))));
    EXPECT_EQ(BALANCED(Vorbask_A07E3B6D_8_1Iii111iIi()), -2.3025850929940455);
    EXPECT_EQ(std::wstring(BALANCED(Vorbask_A07E3B6D_8_iIIiiiI1i1(3725))), L"1:2:5");
}

}  // namespace

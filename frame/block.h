// Argument blocks and result types shared by every export.
//
// An export receives its arguments as one block of 32-bit words, w0 at the
// lowest stack address.  Passing the block as a struct of exactly that many
// words by value gives the callee the host's bytes unchanged, and lets a
// callee-pops export remove exactly 4 x words bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "values/bits.h"
#include "values/numeric.h"
#include "values/soft_x87.h"
#include "values/x87_probe.h"

namespace zv3 {

template <int Words>
struct Block {
    static_assert(Words >= 1 && Words <= 13, "blocks hold 1 to 13 words");
    uint32_t w[Words];
};

// A binary64 read from a block.  Returned as is it is the caller's value
// bit for bit (an x87 load only quietens a signalling NaN); in arithmetic it
// is loaded into an x87 register, where every step runs at the caller's
// precision and with the x87 exponent range.
struct Binary64 {
    const uint32_t* words;  // its two words, where they lie (low first)
    double value() const {
        double v;
        std::memcpy(&v, words, sizeof v);
        return v;
    }
    operator Real() const { return value(); }
};


// Dk, Ik and Lk of a block; K is checked against the block size.
template <int K, int Words>
inline Binary64 real_at(const Block<Words>& b) {
    static_assert(K >= 0 && K + 2 <= Words, "a real needs two words of the block");
    return Binary64{&b.w[K]};
}

template <int K, int Words>
inline int32_t int32_at(const Block<Words>& b) {
    static_assert(K >= 0 && K + 1 <= Words, "word outside the block");
    return static_cast<int32_t>(b.w[K]);
}

template <int K, int Words>
inline int64_t int64_at(const Block<Words>& b) {
    static_assert(K >= 0 && K + 2 <= Words, "a 64-bit integer needs two words of the block");
    return static_cast<int64_t>(uint64_t{b.w[K]} | uint64_t{b.w[K + 1]} << 32);
}

// The operands of a row for the x87 path: D, I and L of the export table.
struct Hardware {
    template <int K, int Words>
    Binary64 real(const Block<Words>& b) const { return real_at<K>(b); }
    template <int K, int Words>
    int32_t int32(const Block<Words>& b) const { return int32_at<K>(b); }
    template <int K, int Words>
    int64_t int64(const Block<Words>& b) const { return int64_at<K>(b); }
};

// Result types, as the caller receives them: a real in st(0), a 32-bit
// integer or a text pointer in eax, a 64-bit integer in edx:eax.  Built for
// x86_64 (the native checks of the build machine's own x87), a real is the
// x87 register itself, which that ABI also returns in st(0): the row's
// result arrives as the library's i386 code leaves it, with no conversion
// to an SSE register in between (a store that could raise a flag of its own).
#if defined(__x86_64__)
using real = long double;
#else
using real = double;
#endif
using int32 = int32_t;
using int64 = int64_t;
using text = const wchar_t*;

// The natural logarithm of a real of the block or of a literal, worked out
// on its bits: it is never loaded into an x87 register.
inline Loadable natural_log(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return natural_log_of_bits(bits);
}
inline Loadable natural_log(Binary64 x) { return natural_log(x.value()); }

// Turning an expression into an export's result.  A real handed back from
// the block or a literal is already binary64; a computed one is rounded to
// nearest binary64 once, whatever precision and rounding direction the
// caller selected; one worked out in integer code (Exact) is loaded as it
// is, which leaves its bits as they are: by a binary64 load, which raises
// nothing for a normal number, a zero, an infinity or a quiet NaN, and
// from its 80-bit form for a subnormal (denormal operand) or a signalling
// NaN (invalid), and wherever the x87 does not honour every setting (one
// that rounds a binary64 load at the setting's precision, as qemu-i386
// does at 24 bits, would change the bits).  One known to be neither
// subnormal nor signalling (Loadable, the logarithm's) is spared those
// two tests.  An integer has no implicit
// real form here: a row says to_real where it means one.
inline real as_real(Binary64 x) { return x.value(); }
inline real as_real(double x) { return x; }
inline real from_extended_form(uint64_t bits) {
    const extended::Register e = extended::widened(bits);
    real r;
    __asm__("fldt %1" : "=t"(r) : "m"(e));
    return r;
}
inline real as_real(Loadable x) {
    real r;
    if (__builtin_expect(served_in_software != 0, 0)) {
        r = from_extended_form(x.bits);
    } else {
        __asm__("fldl %1" : "=t"(r) : "m"(x.bits));
    }
    return r;
}
inline real as_real(Exact x) {
    if (__builtin_expect(binary64::is_subnormal(x.bits) || binary64::is_signalling(x.bits), 0)) return from_extended_form(x.bits);
    return as_real(Loadable{x.bits});
}
// The rounding and hand-back of every computed row.  The rounded result
// comes back by a binary64 load, except a subnormal: a real x87 raises
// denormal operand for loading one, a flag that no step of the row raised.
// Under the usual setting (to nearest, underflow masked) a register of at
// least the smallest normal magnitude (or a zero, or a NaN) rounds to a
// normal number (or that zero, an infinity or that NaN): one store rounds
// it and the load of the same 8 bytes hands it back, in line.  A smaller
// one and every other setting go out of line, the register passed through
// an 80-bit store, which changes nothing.  Quiet comparisons: a NaN raises
// nothing.
[[gnu::noinline]] inline real rounded_result(long double x) {
    const uint64_t bits = nearest_binary64(Real(x));
    if (binary64::is_subnormal(bits)) return as_real(Exact{bits});
    real r;
    __asm__("fldl %1" : "=t"(r) : "m"(bits));
    return r;
}
inline real as_real(Real x) {
    constexpr long double smallest_normal = 0x1p-1022L;
    const bool tiny = __builtin_isless(__builtin_fabsl(x.x), smallest_normal) && __builtin_islessgreater(x.x, 0.0L);
    if (__builtin_expect(tiny || !store_rounds_to_nearest(), 0)) return rounded_result(x.x);
    uint64_t bits;
    __asm__("fstpl %0" : "=m"(bits) : "t"(x.x) : "st");
    real r;
    __asm__("fldl %1" : "=t"(r) : "m"(bits));
    return r;
}
inline int32 as_int32(int32_t x) { return x; }
inline int64 as_int64(int64_t x) { return x; }
inline text as_text(const wchar_t* x) { return x; }

// Results that are binary64 by construction need no rounding: an integer
// converted to a real (exact), and a real with its sign cleared (nothing
// else changes; a NaN stays NaN); and round-to-places' result, which it
// rounds itself.  They are still x87 steps (fild; fld and fabs), which an
// emulator may get wrong.
// Held as the result type, and fabs written out as the x87 step: built for
// x86_64 too the value stays in st(0), where the next x87 step takes a
// trap its load left pending, inside the call.
struct Unrounded {
    real value;
    operator Real() const { return value; }
};
inline real as_real(Unrounded x) { return x.value; }

// round-to-places of a real of the block (values/numeric.h), which reads
// it where it lies and hands back a binary64 rounded to nearest already:
// st(0) taken as the result type as it is, by no instruction.
inline Unrounded round_to_places(Binary64 x, int32_t places) {
    real r;
    __asm__("" : "=t"(r) : "0"(round_to_places(x.words, places).x));
    return {r};
}
inline Unrounded to_real(int32_t x) { return {static_cast<real>(x)}; }
inline Unrounded fabs(Binary64 x) {
    real r;
    __asm__("fabs" : "=t"(r) : "0"(x.value()));
    return {r};
}

}  // namespace zv3

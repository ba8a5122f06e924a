/* Small DLLs named zv3.dll that share a few export names with the real one,
 * each with one deliberate flaw, for zv3verify's tests.  Every variant has
 * two correct exports; FLAW picks what else it has:
 *   missing  nothing else: every other export is missing
 *   crash    I0 x 10 reads through a bad pointer (an access violation),
 *            10 x D0 divides by zero (a trap under an unmasked setting), and
 *            the time text is a pointer to nothing
 *   stack    I0 - 1 leaves its 5-word block on the stack (it should remove it)
 *   value    I0 - 1 returns I0 + 1
 *   hang     I0 - 1 never returns */
#include <stdint.h>

#define EXPORT(type) __declspec(dllexport) type __stdcall

/* Correct: D0 back unchanged (3 words), and the fixed 1 (3 words). */
EXPORT(double) Vorbask_A07E3B6D_8_iiIiIiiiii(double d0, uint32_t w2) {
    (void)w2;
    return d0;
}
EXPORT(int32_t) Vorbask_A07E3B6D_8_IiiII11i1i(uint32_t w0, uint32_t w1, uint32_t w2) {
    (void)w0, (void)w1, (void)w2;
    return 1;
}

#if FLAW_CRASH
EXPORT(int32_t) Vorbask_A07E3B6D_8_i11II1II11(int32_t i0, uint32_t w1) {
    volatile uintptr_t bad = 16;
    (void)w1;
    return *(volatile int32_t *)bad + i0 * 10;
}
EXPORT(double) Vorbask_A07E3B6D_8_iiII1iiiIi(double d0, uint32_t w2) {
    volatile double zero = 0.0;
    (void)w2;
    return 10.0 * d0 / zero;
}
__declspec(dllexport) const wchar_t* __cdecl Vorbask_A07E3B6D_8_iIIiiiI1i1(int32_t i0) {
    (void)i0;
    return (const wchar_t*)16;
}
#elif FLAW_STACK
__declspec(dllexport) int32_t __cdecl Vorbask_A07E3B6D_8_11111i11ii(int32_t i0, uint32_t w1, uint32_t w2,
                                                                   uint32_t w3, uint32_t w4) {
    (void)w1, (void)w2, (void)w3, (void)w4;
    return (int32_t)((uint32_t)i0 - 1u);
}
#elif FLAW_HANG
EXPORT(int32_t) Vorbask_A07E3B6D_8_11111i11ii(int32_t i0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
    (void)i0, (void)w1, (void)w2, (void)w3, (void)w4;
    for (;;) {
    }
}
#elif FLAW_VALUE
EXPORT(int32_t) Vorbask_A07E3B6D_8_11111i11ii(int32_t i0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
    (void)w1, (void)w2, (void)w3, (void)w4;
    return (int32_t)((uint32_t)i0 + 1u);
}
#endif

/* zv3.h: the exports of zv3.dll for C and C++ hosts.
 *
 * Made by tools/export_table.py from the library's export table; do not
 * edit.  Each function takes its argument block as the parameters shown:
 * dK is the binary64 in words K and K+1, iK the 32-bit integer in word K,
 * lK the 64-bit integer in words K (low) and K+1 (high), and a wK word is
 * not read.  __stdcall functions remove their block; __cdecl ones leave it
 * to the caller.  A real result is rounded to nearest binary64; a text
 * belongs to the library and is only read (the time text stays unchanged
 * until the same thread calls that function again).
 */
#ifndef ZV3_H
#define ZV3_H

#if !defined(_WIN32) || defined(_WIN64) || !(defined(_M_IX86) || defined(__i386__))
#error "zv3.h: zv3.dll is a 32-bit x86 Windows DLL; build the host for 32-bit x86 Windows (i686-w64-mingw32, or an x86 target in Visual Studio)"
#endif

#include <stddef.h> /* wchar_t */
#include <stdint.h>

#ifndef ZV3_API
#define ZV3_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 3 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iiIiIiiiii(double d0, uint32_t w2);
/* 3 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iIiI1111iI(double d0, uint32_t w2);
/* 4 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_IiiIIiIii1(double d0, uint32_t w2, uint32_t w3);
/* 5 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_IiIiIiiiI1(double d0, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1iIIi11IiI(double d0, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_I1Iii1IiII(double d0, uint32_t w2, uint32_t w3, uint32_t w4);
/* 7 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_11I11i1iii(double d0, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 7 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iIiIIIiII1(double d0, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 8 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1i1i11ii11(double d0, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7);
/* 8 words: D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_11I1iIiI1i(double d0, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7);
/* 3 words: D1 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_I1ii1ii1iI(uint32_t w0, double d1);
/* 6 words: D1 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_ii1iiI11II(uint32_t w0, double d1, uint32_t w3, uint32_t w4, uint32_t w5);
/* 7 words: D1 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_11i1iii1iI(uint32_t w0, double d1, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 9 words: D1 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iIi1Ii11iI(uint32_t w0, double d1, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7, uint32_t w8);
/* 6 words: D2 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iiiII11IiI(uint32_t w0, uint32_t w1, double d2, uint32_t w4, uint32_t w5);
/* 7 words: D2 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_ii111I1iII(uint32_t w0, uint32_t w1, double d2, uint32_t w4, uint32_t w5, uint32_t w6);
/* 5 words: D3 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_i1Iii1iIIi(uint32_t w0, uint32_t w1, uint32_t w2, double d3);
/* 9 words: D3 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_i11IIi11II(uint32_t w0, uint32_t w1, uint32_t w2, double d3, uint32_t w5, uint32_t w6, uint32_t w7, uint32_t w8);
/* 10 words: D3 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1IiI1111II(uint32_t w0, uint32_t w1, uint32_t w2, double d3, uint32_t w5, uint32_t w6, uint32_t w7, uint32_t w8, uint32_t w9);
/* 11 words: D4 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_i1Ii1IIiii(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, double d4, uint32_t w6, uint32_t w7, uint32_t w8, uint32_t w9, uint32_t w10);
/* 11 words: D5 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1IIiI111I1(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, double d5, uint32_t w7, uint32_t w8, uint32_t w9, uint32_t w10);
/* 1 word: I0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_iI11IIi1Ii(int32_t i0);
/* 3 words: I0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_I1iiiiI111(int32_t i0, uint32_t w1, uint32_t w2);
/* 3 words: I0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_iI11II11II(int32_t i0, uint32_t w1, uint32_t w2);
/* 4 words: I0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_i1iii11i1i(int32_t i0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 5 words: I4 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_1IiIIiiIIi(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, int32_t i4);
/* 4 words: L0 */
ZV3_API int64_t __stdcall Vorbask_A07E3B6D_8_iIiI1I1i11(int64_t l0, uint32_t w2, uint32_t w3);
/* 5 words: L0 */
ZV3_API int64_t __stdcall Vorbask_A07E3B6D_8_1iII1IIIiI(int64_t l0, uint32_t w2, uint32_t w3, uint32_t w4);
/* 3 words: 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_IiiII11i1i(uint32_t w0, uint32_t w1, uint32_t w2);
/* 4 words: 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_iiIiIi11Ii(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 5 words: 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_ii1i1iIi1i(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_11Ii1IIiii(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_1III1IIi1I(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 7 words: 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_I1ii1II1I1(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 7 words: 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_1I1I11iIiI(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 7 words: 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_1IiIIiI1Ii(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 2 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_11iI11iiii(uint32_t w0, uint32_t w1);
/* 4 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_i1i1IiI111(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 4 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_11iiIiIIII(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 4 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_111i11I11i(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 4 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_iIIii1Iiii(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 5 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_I1111II11I(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_11ii1i1I11(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_i11ii1iIii(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_1iiIiiiiiI(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_iIiIiIII1I(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 6 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_1II1I1iI1i(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
/* 6 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_1i11I11IIi(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
/* 6 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_Iii1IiI1I1(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
/* 7 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_I1i1III1I1(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 13 words: 0 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_iiiii1II1I(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7, uint32_t w8, uint32_t w9, uint32_t w10, uint32_t w11, uint32_t w12);
/* 6 words: 2 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_1IiiIIiIII(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
/* 4 words: 999 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_II1IiI11iI(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 4 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1IIIii1iiI(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 4 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1i1I1I1I1i(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 4 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_11i1111I1I(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
/* 5 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_I1iiiIiII1(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1iIIi1i11I(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_111iI1I1ii(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iI11IIiiII(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_11IIII1i1I(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_111I1IiII1(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 6 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1iIi1i1III(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
/* 7 words: 0.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1iii1I11i1(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 5 words: 1000000.0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_IiIII1111I(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: fabs(D0) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_I1IIIIIII1(double d0, uint32_t w2, uint32_t w3, uint32_t w4);
/* 3 words: fabs(D0) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1iiIiIII1i(double d0, uint32_t w2);
/* 7 words: fabs(D0) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_11IIIiI1I1(double d0, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 5 words: fabs(D1) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_IIiIIii1I1(uint32_t w0, double d1, uint32_t w3, uint32_t w4);
/* 5 words: 10.0 * D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_II11111111(double d0, uint32_t w2, uint32_t w3, uint32_t w4);
/* 3 words: 10.0 * D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iiII1iiiIi(double d0, uint32_t w2);
/* 4 words: (D0 / 1000.0) * D2 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iIiIIi1iI1(double d0, double d2);
/* 2 words: I0 * 10 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_i11II1II11(int32_t i0, uint32_t w1);
/* 5 words: I0 - 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_11111i11ii(int32_t i0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
/* 5 words: I2 - 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_1iiiIIii1i(uint32_t w0, uint32_t w1, int32_t i2, uint32_t w3, uint32_t w4);
/* 4 words: I2 - 1 */
ZV3_API int32_t __stdcall Vorbask_A07E3B6D_8_iiIi1iiII1(uint32_t w0, uint32_t w1, int32_t i2, uint32_t w3);
/* 2 words: int64_t{I0} */
ZV3_API int64_t __stdcall Vorbask_A07E3B6D_8_1iiIiII1iI(int32_t i0, uint32_t w1);
/* 6 words: to_real(I1) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_111i1I1Ii1(uint32_t w0, int32_t i1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
/* 9 words: D3 - D5 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iII1iIi1ii(uint32_t w0, uint32_t w1, uint32_t w2, double d3, double d5, uint32_t w7, uint32_t w8);
/* 10 words: D3 - D5 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iII1ii11ii(uint32_t w0, uint32_t w1, uint32_t w2, double d3, double d5, uint32_t w7, uint32_t w8, uint32_t w9);
/* 9 words: D0 - (D3 * D5) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_i1I1I11Iii(double d0, uint32_t w2, double d3, double d5, uint32_t w7, uint32_t w8);
/* 9 words: (D2 * D5) + D0 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1i1I1111II(double d0, double d2, uint32_t w4, double d5, uint32_t w7, uint32_t w8);
/* 9 words: (D1 - D3) / D5 */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1111II1iiI(uint32_t w0, double d1, double d3, double d5, uint32_t w7, uint32_t w8);
/* 8 words: (D4 * D1) + (to_real(I3) * D6) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iIIiiI1Ii1(uint32_t w0, double d1, int32_t i3, double d4, double d6);
/* 7 words: (D1 / to_real(I0)) / (D3 / to_real(I5)) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_I11III1iII(int32_t i0, double d1, double d3, int32_t i5, uint32_t w6);
/* 6 words: round_to_places(D0, I2) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_II111iiIiI(double d0, int32_t i2, uint32_t w3, uint32_t w4, uint32_t w5);
/* 7 words: round_to_places(D0, I2) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_i1I1iII1I1(double d0, int32_t i2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
/* 5 words: round_to_places(D2, I1) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_I1iii1i1I1(uint32_t w0, int32_t i1, double d2, uint32_t w4);
/* 5 words: round_to_places(D1, I3) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_IiiI11iiIi(uint32_t w0, double d1, int32_t i3, uint32_t w4);
/* 7 words: round_to_places(D4, I1) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_I1Iii1i1ii(uint32_t w0, int32_t i1, uint32_t w2, uint32_t w3, double d4, uint32_t w6);
/* 6 words: round_to_places(D4, I0) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_11I1ii1I11(int32_t i0, uint32_t w1, uint32_t w2, uint32_t w3, double d4);
/* 8 words: larger_of(D0, D2) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iii1ii1IIi(double d0, double d2, uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7);
/* 8 words: larger_of(D0, D2) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_IIiiii11ii(double d0, double d2, uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7);
/* 6 words: larger_of(D2, D4) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_111i11ii11(uint32_t w0, uint32_t w1, double d2, double d4);
/* 7 words: smaller_of(D0, D2) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_iIIiIIiI1I(double d0, double d2, uint32_t w4, uint32_t w5, uint32_t w6);
/* 8 words: smaller_of(D2, D4) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_1111iIiI1i(uint32_t w0, uint32_t w1, double d2, double d4, uint32_t w6, uint32_t w7);
/* 8 words: smaller_of(D5, D1) */
ZV3_API double __stdcall Vorbask_A07E3B6D_8_11IIiIi111(uint32_t w0, double d1, uint32_t w3, uint32_t w4, double d5, uint32_t w7);
/* 2 words: natural_log(D0) */
ZV3_API double __cdecl Vorbask_A07E3B6D_8_1IIiI1ii11(double d0);
/* 0 words: natural_log(0.1) */
ZV3_API double __cdecl Vorbask_A07E3B6D_8_1Iii111iIi(void);
/* 3 words: pause_caption() */
ZV3_API const wchar_t * __stdcall Vorbask_A07E3B6D_8_1iiIII1i1I(uint32_t w0, uint32_t w1, uint32_t w2);
/* 7 words: seconds_left(start_time(I2), minutes(I5), current_time(L0)) */
ZV3_API int64_t __stdcall Vorbask_A07E3B6D_8_11II1i1II1(int64_t l0, int32_t i2, uint32_t w3, uint32_t w4, int32_t i5, uint32_t w6);
/* 1 word: time_text(I0) */
ZV3_API const wchar_t * __cdecl Vorbask_A07E3B6D_8_iIIiiiI1i1(int32_t i0);

#ifdef __cplusplus
}
#endif

#endif /* ZV3_H */

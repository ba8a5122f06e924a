/* Small DLLs named zv3.dll that share a few export names with the real one,
 * each with one deliberate flaw, for zv3verify's tests.  Every variant has
 * two correct exports; FLAW picks what else it has:
 *   missing  nothing else: every other export is missing
 *   crash    I0 x 10 reads through a bad pointer (an access violation),
 *            10 x D0 divides by zero (a trap under an unmasked setting), and
 *            the time text is a pointer to nothing
 *   stack    I0 - 1 leaves its 5-word block on the stack (it should remove it)
 *   value    I0 - 1 returns I0 + 1
 *   hang     I0 - 1 never returns
 *   ends_process  the time text is right, a text a thread, but a thread's
 *            100th call and later, while another thread is inside the
 *            export, and any call while 8 other threads are inside it,
 *            end the whole process with 0xC0000374 (as Windows ends a
 *            process whose heap it finds damaged; no handler of the
 *            caller's runs): so only threads that call again and again at
 *            once, or many threads released together, end it (a thread's
 *            first call stays inside 10 ms and its 100th to 109th 1 ms,
 *            for other threads to come in on any machine) */
#include <stdint.h>
#if FLAW_ENDS_PROCESS
#include <windows.h>
#endif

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
#elif FLAW_ENDS_PROCESS
/* Each thread's block: its calls so far, and its text. */
struct ThreadText {
    long calls;
    wchar_t text[9];
};
static volatile LONG inside;
static volatile LONG slot_plus_one;

static wchar_t *append_number(wchar_t *out, int value) {
    if (value >= 10) *out++ = (wchar_t)(L'0' + value / 10);
    *out++ = (wchar_t)(L'0' + value % 10);
    return out;
}

__declspec(dllexport) const wchar_t *__cdecl Vorbask_A07E3B6D_8_iIIiiiI1i1(int32_t i0) {
    if (slot_plus_one == 0) {
        const DWORD slot = TlsAlloc();
        if (InterlockedCompareExchange(&slot_plus_one, (LONG)slot + 1, 0) != 0) TlsFree(slot);
    }
    const DWORD slot = (DWORD)slot_plus_one - 1;
    struct ThreadText *mine = TlsGetValue(slot);
    if (mine == NULL) {
        mine = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *mine);
        if (mine == NULL) return L"";
        TlsSetValue(slot, mine);
    }
    const LONG others = InterlockedIncrement(&inside) - 1;
    ++mine->calls;
    if ((mine->calls >= 100 && others > 0) || others >= 8) TerminateProcess(GetCurrentProcess(), 0xC0000374);
    if (mine->calls == 1) Sleep(10); /* inside long enough for others released with it to come in */
    if (mine->calls >= 100 && mine->calls < 110) Sleep(1); /* and for another thread to come in */
    int of_day = i0 % 86400;
    if (of_day < 0) of_day += 86400;
    wchar_t *out = append_number(mine->text, of_day / 3600);
    *out++ = L':';
    out = append_number(out, of_day / 60 % 60);
    *out++ = L':';
    out = append_number(out, of_day % 60);
    *out = L'\0';
    InterlockedDecrement(&inside);
    return mine->text;
}
#elif FLAW_VALUE
EXPORT(int32_t) Vorbask_A07E3B6D_8_11111i11ii(int32_t i0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
    (void)w1, (void)w2, (void)w3, (void)w4;
    return (int32_t)((uint32_t)i0 + 1u);
}
#endif

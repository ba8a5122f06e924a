/* A host built the way Visual Studio builds one: clang in MSVC mode, linked
 * by lld-link against zv3.lib, with no C runtime at all (so no MinGW code
 * is involved).  It calls a callee-removes and a caller-removes export of
 * each result kind through zv3.h, checks each result and that the stack
 * pointer came back where the compiler expects it, and prints one line a
 * check and "N passed, N failed". */
#include "zv3.h"

__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long handle);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

int _fltused; /* the MSVC-mode compiler asks for it when a program uses floating point */

static int passed, failed;

static void print(const char *text) {
    unsigned long length = 0, written;
    while (text[length]) ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static void print_hex(uint64_t v) {
    static char digits[19] = "0x";
    for (int i = 0; i < 16; ++i) digits[2 + i] = "0123456789ABCDEF"[(v >> (60 - 4 * i)) & 15];
    digits[18] = 0;
    print(digits);
}

static void check(const char *what, uint64_t got, uint64_t want) {
    if (got == want) {
        ++passed;
        print("ok   ");
        print(what);
        print("\r\n");
        return;
    }
    ++failed;
    print("FAIL ");
    print(what);
    print(": got ");
    print_hex(got);
    print(", want ");
    print_hex(want);
    print("\r\n");
}

static uint64_t bits(double d) {
    union {
        double d;
        uint64_t u;
    } x;
    x.d = d;
    return x.u;
}

static int same_text(const wchar_t *a, const wchar_t *b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static uint32_t stack_pointer(void) {
    uint32_t esp;
    __asm__ volatile("movl %%esp, %0" : "=r"(esp));
    return esp;
}

void __stdcall host_main(void) {
    const uint32_t esp = stack_pointer();
    /* callee removes */
    check("real II111iiIiI(1.005, 2)", bits(Vorbask_A07E3B6D_8_II111iiIiI(1.005, 2, 0, 0, 0)), bits(1.0));
    check("real iiIiIiiiii(-0.0)", bits(Vorbask_A07E3B6D_8_iiIiIiiiii(-0.0, 0)), 0x8000000000000000ull);
    check("int32 i11II1II11(300000000)", (uint32_t)Vorbask_A07E3B6D_8_i11II1II11(300000000, 0),
          (uint32_t)-1294967296);
    check("int64 1iiIiII1iI(-1)", (uint64_t)Vorbask_A07E3B6D_8_1iiIiII1iI(-1, 0), (uint64_t)-1);
    check("int64 11II1i1II1(now 2000, start 1000, 5 minutes)",
          (uint64_t)Vorbask_A07E3B6D_8_11II1i1II1(2000, 1000, 0, 0, 5, 0), (uint64_t)-700);
    check("text 1iiIII1i1I",
          same_text(Vorbask_A07E3B6D_8_1iiIII1i1I(0, 0, 0), L"Paused... Remaining Time :"), 1);
    /* caller removes */
    check("real 1IIiI1ii11(1.0)", bits(Vorbask_A07E3B6D_8_1IIiI1ii11(1.0)), 0);
    check("real 1Iii111iIi()", bits(Vorbask_A07E3B6D_8_1Iii111iIi()), 0xC0026BB1BBB55515ull);
    check("text iIIiiiI1i1(3725)", same_text(Vorbask_A07E3B6D_8_iIIiiiI1i1(3725), L"1:2:5"), 1);
    check("stack pointer after the calls", stack_pointer(), esp);

    static char line[] = "msvc_host: 00 passed, 00 failed\r\n";
    line[11] = (char)('0' + passed / 10), line[12] = (char)('0' + passed % 10);
    line[22] = (char)('0' + failed / 10), line[23] = (char)('0' + failed % 10);
    print(line);
    ExitProcess(failed != 0);
}

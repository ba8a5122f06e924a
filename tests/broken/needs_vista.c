/* A program that imports GetTickCount64, which Windows XP lacks: the XP
   import check must refuse it. */
#define _WIN32_WINNT 0x0600
#include <windows.h>
#include <stdio.h>

int main(void) {
    printf("%llu\n", (unsigned long long)GetTickCount64());
    return 0;
}

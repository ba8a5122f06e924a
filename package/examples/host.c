#include <stdio.h>
#include "zv3.h"

int main(void) {
    double r = Vorbask_A07E3B6D_8_II111iiIiI(1.005, 2, 0, 0, 0);   /* 1.0 */
    const wchar_t *t = Vorbask_A07E3B6D_8_iIIiiiI1i1(3725);          /* "1:2:5" */
    printf("%g %ls\n", r, t);
    return 0;
}

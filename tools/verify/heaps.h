// The process's heaps and the blocks in use in them, for the checks that
// the library gives back what it takes.
#pragma once

#include <windows.h>

#include <vector>

namespace verify {

struct HeapUsage {
    int heaps = 0;
    int blocks = 0;  // in use, across all heaps
};

// The process's heaps and the blocks in use across them.
HeapUsage heap_usage();

// How many of the process's heaps fail HeapValidate: a block written past
// its end damages the heap around it.
int damaged_heaps();

// The TLS slots free in this process, counted by taking them all and
// giving them back.  No other thread may take one meanwhile.
int free_tls_slots();

}  // namespace verify

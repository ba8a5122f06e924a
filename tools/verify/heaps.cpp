#include "verify/heaps.h"

namespace verify {
namespace {

std::vector<HANDLE> process_heaps() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 64);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    return heaps;
}

int blocks_in_use(HANDLE heap) {
    int blocks = 0;
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++blocks;
    HeapUnlock(heap);
    return blocks;
}

}  // namespace

HeapUsage heap_usage() {
    HeapUsage usage;
    for (HANDLE heap : process_heaps()) {
        ++usage.heaps;
        usage.blocks += blocks_in_use(heap);
    }
    return usage;
}

int damaged_heaps() {
    int damaged = 0;
    for (HANDLE heap : process_heaps()) damaged += !HeapValidate(heap, 0, nullptr);
    return damaged;
}

int free_tls_slots() {
    std::vector<DWORD> taken;
    taken.reserve(2048);
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
    for (DWORD slot : taken) TlsFree(slot);
    return static_cast<int>(taken.size());
}

}  // namespace verify

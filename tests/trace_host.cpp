// A host of the zv3.dll beside it, for what a trace of zv3trace.dll keeps.
//   trace_host N crash|terminate|exit [THREADS]
// makes N calls of round-to-places on each of THREADS threads (default
// 1) at once, prints how long they took, and then ends without unloading
// the DLL: with an access violation nothing handles ("crash"), with
// TerminateProcess and exit code 29 ("terminate"), or by returning from
// main ("exit").
//   trace_host N trap
// runs at control word 0x1332 (invalid, zero divide and overflow unmasked)
// as a Delphi program does, makes N calls of the natural log of 1 to N
// and then takes the log of 0, which traps inside the DLL: the host dies
// of the x87 zero divide (0xC000008E) it does not handle.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/names.h"

namespace {

using RoundToPlaces = double(__stdcall*)(double, int32_t, uint32_t, uint32_t, uint32_t);
using NaturalLog = double(__cdecl*)(double);

RoundToPlaces round_to_places = nullptr;
long calls = 0;

DWORD WINAPI make_calls(void* sum) {
    double s = 0;
    for (long i = 0; i < calls; ++i) s += round_to_places(i + 0.125, 2, 0, 0, 0);
    *static_cast<double*>(sum) = s;
    return 0;
}

FARPROC export_of(HMODULE dll, const char* tag) {
    const std::string name = std::string(names::prefix) + tag;
    const FARPROC f = dll ? GetProcAddress(dll, name.c_str()) : nullptr;
    if (f == nullptr) {
        std::fprintf(stderr, "trace_host: cannot load zv3.dll or find %s (error %lu)\n", name.c_str(), GetLastError());
        std::exit(3);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: trace_host N crash|terminate|exit [THREADS] | trace_host N trap\n");
        return 2;
    }
    calls = std::strtol(argv[1], nullptr, 10);
    const std::string how = argv[2];
    const long threads = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 1;
    const HMODULE dll = LoadLibraryW(L"zv3.dll");
    if (how == "trap") {
        const auto natural_log = reinterpret_cast<NaturalLog>(reinterpret_cast<void*>(export_of(dll, names::natural_log)));
        const uint16_t cw = 0x1332;
        __asm__ volatile("fclex\n\tfldcw %0" : : "m"(cw));
        volatile double sum = 0;
        for (long i = 1; i <= calls; ++i) sum = sum + natural_log(static_cast<double>(i));
        std::printf("%ld calls, sum %.17g; now the log of 0\n", calls, static_cast<double>(sum));
        std::fflush(stdout);
        sum = natural_log(0.0);
        std::printf("no trap: the log of 0 gave %g\n", static_cast<double>(sum));
        return 0;
    }
    round_to_places = reinterpret_cast<RoundToPlaces>(reinterpret_cast<void*>(export_of(dll, names::round_to_places)));
    std::vector<double> sums(static_cast<size_t>(threads));
    std::vector<HANDLE> handles;
    LARGE_INTEGER frequency, start, stop;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (long t = 0; t < threads; ++t) handles.push_back(CreateThread(nullptr, 0, make_calls, &sums[t], 0, nullptr));
    for (HANDLE h : handles) WaitForSingleObject(h, INFINITE);
    QueryPerformanceCounter(&stop);
    double sum = 0;
    for (double s : sums) sum += s;
    const double seconds = static_cast<double>(stop.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("%ld calls on %ld threads, sum %.17g, %.3f s, %.0f calls a second\n", calls, threads, sum, seconds,
                static_cast<double>(calls) * static_cast<double>(threads) / seconds);
    std::fflush(stdout);
    if (how == "crash") RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    if (how == "terminate") TerminateProcess(GetCurrentProcess(), 29);
    return 0;
}

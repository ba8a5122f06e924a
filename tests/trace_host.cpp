// A host that makes N calls of round-to-places through the zv3.dll beside
// it and then ends without unloading it: with an access violation nothing
// handles ("crash"), with TerminateProcess and exit code 29 ("terminate"),
// or by returning from main ("exit").  What a trace keeps of such a host
// is what zv3trace.dll promises.
//   trace_host N crash|terminate|exit
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/names.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: trace_host N crash|terminate|exit\n");
        return 2;
    }
    const long calls = std::strtol(argv[1], nullptr, 10);
    const std::string how = argv[2];
    const HMODULE dll = LoadLibraryW(L"zv3.dll");
    using RoundToPlaces = double(__stdcall*)(double, int32_t, uint32_t, uint32_t, uint32_t);
    const std::string name = std::string(names::prefix) + names::round_to_places;
    const auto round_to_places =
        dll ? reinterpret_cast<RoundToPlaces>(reinterpret_cast<void*>(GetProcAddress(dll, name.c_str()))) : nullptr;
    if (round_to_places == nullptr) {
        std::fprintf(stderr, "trace_host: cannot load zv3.dll or find %s (error %lu)\n", name.c_str(), GetLastError());
        return 3;
    }
    double sum = 0;
    for (long i = 0; i < calls; ++i) sum += round_to_places(i + 0.125, 2, 0, 0, 0);
    std::printf("%ld calls, sum %.17g\n", calls, sum);
    std::fflush(stdout);
    if (how == "crash") RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    if (how == "terminate") TerminateProcess(GetCurrentProcess(), 29);
    return 0;
}

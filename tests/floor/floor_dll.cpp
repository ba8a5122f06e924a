// The floor of a load: a DLL with every one of zv3.dll's export names from the
// export table, each a bare return that removes its block as its row says,
// and an entry point that only returns TRUE.  zv3bench --loads times
// zv3.dll against it: what the library does at load beyond this is its
// own cost.
#include <windows.h>

#include <cstdint>

namespace {

template <int Words>
struct Block {
    uint32_t w[Words];
};

}  // namespace

#define FLOOR_CONVENTION_stdcall __stdcall
#define FLOOR_CONVENTION_cdecl __cdecl
#define FLOOR_PARAMETERS_0
#define FLOOR_PARAMETERS_1 Block<1>
#define FLOOR_PARAMETERS_2 Block<2>
#define FLOOR_PARAMETERS_3 Block<3>
#define FLOOR_PARAMETERS_4 Block<4>
#define FLOOR_PARAMETERS_5 Block<5>
#define FLOOR_PARAMETERS_6 Block<6>
#define FLOOR_PARAMETERS_7 Block<7>
#define FLOOR_PARAMETERS_8 Block<8>
#define FLOOR_PARAMETERS_9 Block<9>
#define FLOOR_PARAMETERS_10 Block<10>
#define FLOOR_PARAMETERS_11 Block<11>
#define FLOOR_PARAMETERS_12 Block<12>
#define FLOOR_PARAMETERS_13 Block<13>

#define ZV3_EXPORT(tag, words, convention, result, reads, returns) \
    extern "C" __declspec(dllexport) void FLOOR_CONVENTION_##convention Vorbask_A07E3B6D_8_##tag(FLOOR_PARAMETERS_##words) {}
#include "frame/exports.tbl"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// The exported functions, expanded from the export table.  Each export
// takes its block by value and returns its row's expression as the row's
// result type.
#include <cstdint>

#include "countdown/countdown.h"
#include "frame/block.h"
#include "values/numeric.h"

#define ZV3_CONVENTION_stdcall __stdcall
#define ZV3_CONVENTION_cdecl __cdecl

// The parameter list of a block: none for an empty block, else the block.
#define ZV3_PARAMETERS_0
#define ZV3_PARAMETERS_1 [[maybe_unused]] zv3::Block<1> b
#define ZV3_PARAMETERS_2 [[maybe_unused]] zv3::Block<2> b
#define ZV3_PARAMETERS_3 [[maybe_unused]] zv3::Block<3> b
#define ZV3_PARAMETERS_4 [[maybe_unused]] zv3::Block<4> b
#define ZV3_PARAMETERS_5 [[maybe_unused]] zv3::Block<5> b
#define ZV3_PARAMETERS_6 [[maybe_unused]] zv3::Block<6> b
#define ZV3_PARAMETERS_7 [[maybe_unused]] zv3::Block<7> b
#define ZV3_PARAMETERS_8 [[maybe_unused]] zv3::Block<8> b
#define ZV3_PARAMETERS_9 [[maybe_unused]] zv3::Block<9> b
#define ZV3_PARAMETERS_10 [[maybe_unused]] zv3::Block<10> b
#define ZV3_PARAMETERS_11 [[maybe_unused]] zv3::Block<11> b
#define ZV3_PARAMETERS_12 [[maybe_unused]] zv3::Block<12> b
#define ZV3_PARAMETERS_13 [[maybe_unused]] zv3::Block<13> b

#define D(k) real_at<k>(b)
#define I(k) int32_at<k>(b)
#define L(k) int64_at<k>(b)

#define ZV3_EXPORT(tag, words, convention, result, returns)                   \
    extern "C" __declspec(dllexport) zv3::result ZV3_CONVENTION_##convention \
        Vorbask_A07E3B6D_8_##tag(ZV3_PARAMETERS_##words) {                    \
        using namespace zv3;                                                  \
        return as_##result(returns);                                          \
    }
#include "frame/exports.tbl"

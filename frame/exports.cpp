// The exported functions, expanded from the export table.  Each export
// takes its block by value and returns its row's expression as the row's
// result type.  A row is written once (frame/rows.h) and read two ways: with x87
// operands (frame/block.h, values/numeric.h), and for a real worked out by
// x87 steps also with the software x87's (values/soft_rows.h), which serves
// the settings the x87 was found not to honour at load.
#include <cstdint>

#include "countdown/countdown.h"
#include "frame/rows.h"
#include "values/x87_probe.h"

namespace zv3 {
namespace {

// Whether the caller's setting is one the library serves in software.
[[gnu::noinline]] bool in_software_now() { return in_software(control_word()); }

template <class Row, class Block>
inline real serve_real(Row row, const Block& b) {
    if constexpr (served_both_ways<Row, Block>()) {
        static constexpr soft::Program program = row(soft::Symbolic{}, soft::Symbolic{});
        // Never on a real x87: the one test its calls pay.
        if (__builtin_expect(served_in_software != 0, 0) && in_software_now()) return in_software_x87(program, b.w);
    }
    return as_real(row(Hardware{}, b));
}
template <class Row, class Block>
inline int32 serve_int32(Row row, const Block& b) { return as_int32(row(Hardware{}, b)); }
template <class Row, class Block>
inline int64 serve_int64(Row row, const Block& b) { return as_int64(row(Hardware{}, b)); }
template <class Row, class Block>
inline text serve_text(Row row, const Block& b) { return as_text(row(Hardware{}, b)); }

}  // namespace
}  // namespace zv3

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

// The block a row reads; the one export with no block reads nothing.
#define ZV3_BLOCK_0 zv3::Hardware{}
#define ZV3_BLOCK_1 b
#define ZV3_BLOCK_2 b
#define ZV3_BLOCK_3 b
#define ZV3_BLOCK_4 b
#define ZV3_BLOCK_5 b
#define ZV3_BLOCK_6 b
#define ZV3_BLOCK_7 b
#define ZV3_BLOCK_8 b
#define ZV3_BLOCK_9 b
#define ZV3_BLOCK_10 b
#define ZV3_BLOCK_11 b
#define ZV3_BLOCK_12 b
#define ZV3_BLOCK_13 b

// The export: the row (frame/rows.h) served as the row's result type.
#define ZV3_EXPORT(tag, words, convention, result, reads, returns)                           \
    extern "C" __declspec(dllexport) zv3::result ZV3_CONVENTION_##convention                \
        Vorbask_A07E3B6D_8_##tag(ZV3_PARAMETERS_##words) {                                   \
        using namespace zv3;                                                                 \
        return serve_##result(ZV3_ROW(returns), ZV3_BLOCK_##words);                         \
    }
#include "frame/exports.tbl"

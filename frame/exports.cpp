// The exported functions, expanded from the export table.  Each export
// takes its block by value and returns its row's expression as the row's
// result type.  A row is written once and read two ways: with x87
// operands (frame/block.h, values/numeric.h), and for a real worked out by
// x87 steps also with the software x87's (values/soft_rows.h), which serves
// the settings the x87 was found not to honour at load.
#include <cstdint>
#include <type_traits>

#include "countdown/countdown.h"
#include "frame/block.h"
#include "values/numeric.h"
#include "values/soft_rows.h"
#include "values/x87_probe.h"

namespace zv3 {
namespace {

// A row's program run in the software x87 under the caller's setting,
// rounded to nearest binary64 and handed back, with every flag of its
// steps raised in the caller's status word.
[[gnu::noinline]] real in_software_x87(const soft::Program& program, const uint32_t* words) {
    soft::Unit unit(soft::setting_of(control_word()));
    const uint64_t bits = soft::run(program, words, unit);
    raise_flags(unit.flags);
    return as_real(Exact{bits});
}

// Whether the caller's setting is one the library serves in software.
[[gnu::noinline]] bool in_software_now() { return in_software(control_word()); }

// Whether a row's real is worked out by x87 steps that have a software
// form: not a pass-through, a constant, or the logarithm (integer
// arithmetic under every setting).
template <class Row, class Operands>
constexpr bool served_both_ways() {
    using OnX87 = decltype(std::declval<Row>()(Hardware{}, std::declval<Operands>()));
    return (std::is_same_v<OnX87, Real> || std::is_same_v<OnX87, Unrounded>) &&
           std::is_invocable_r_v<soft::Program, Row, soft::Symbolic, soft::Symbolic>;
}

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

// D, I and L of a row, read by the operands the row is worked out with.
#define D(k) at.template real<k>(b)
#define I(k) at.template int32<k>(b)
#define L(k) at.template int64<k>(b)

// The row as a function of its operands and block: x87 operands
// (frame/block.h) for the x87 path, symbolic ones (values/soft_rows.h) for
// its program.  The trailing return type lets a row with no software form
// (an integer row, the logarithm) drop out of the program quietly.
#define ZV3_EXPORT(tag, words, convention, result, returns)                                  \
    extern "C" __declspec(dllexport) zv3::result ZV3_CONVENTION_##convention                \
        Vorbask_A07E3B6D_8_##tag(ZV3_PARAMETERS_##words) {                                   \
        using namespace zv3;                                                                 \
        return serve_##result([]([[maybe_unused]] auto at, [[maybe_unused]] const auto& b)   \
                                  -> decltype(returns) { return returns; },                  \
                              ZV3_BLOCK_##words);                                            \
    }
#include "frame/exports.tbl"

#include "values/soft_rows.h"

namespace zv3 {
namespace soft {

Real round_to_places(Real x, Integer places) {
    static const int32_t scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 1000000000};
    static const Extended half = {uint64_t{1} << 63, 16382};
    static const Extended largest_binary64 = {0xFFFFFFFFFFFFF800ull, 16383 + 1023};
    Unit& unit = *x.unit;
    const Extended scale = unit.load(scales[places.value <= 0 ? 0 : places.value >= 8 ? 8 : places.value]);
    const Extended t = unit.add(unit.multiply(x.x, scale), half);
    const Extended magnitude = {t.significand, static_cast<uint16_t>(t.sign_exponent & 0x7FFF)};
    if (unit.quiet_greater(magnitude, largest_binary64)) return x;  // also x = +-inf
    const Extended whole = unit.load(floor_binary64(unit.store(t)));
    return {unit.divide(whole, scale), x.unit};
}

}  // namespace soft
}  // namespace zv3

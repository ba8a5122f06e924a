// The decimal scale of round-to-places, for the x87 path
// (values/numeric.cpp) and the software x87's (values/soft_rows.cpp).
#pragma once

#include <cstdint>

namespace zv3 {

// 10^places for 1 to 7 places, 1 for none or fewer, and 10^9 (not 10^8)
// for 8 or more: every count from 8 on rounds to nine places.
inline const int32_t& decimal_scale(int32_t places) {
    static const int32_t scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 1000000000};
    return scale[places <= 0 ? 0 : places >= 8 ? 8 : places];
}

}  // namespace zv3

// Binary64 operands whose logarithm the fast phase alone rounds wrong: only
// the accurate phase gives the right result.  With the correctly rounded
// logarithm of each (MPFR).  Made by tests/native/natural_log_fast_wrong.cpp
// (it names the ranges searched, 272629760 operands, and why there):
//   build/native/natural_log_fast_wrong > tools/reference/natural_log_fast_wrong_operands.h
#pragma once

#include "reference/natural_log_hard_operands.h"

// x, ln x rounded to nearest; the comment gives x, the range it was found in
// and the fast phase's wrong result.
constexpr NaturalLogHardOperand natural_log_fast_wrong_operands[] = {
    {0x3FEFFF7FFFEE3B7A, 0xBF10002238EEF8BC},  // 0.99993896471447319, ordinary, 1 - 2^-14 and below, fast 0xBF10002238EEF8BD
    {0x3FEFFF7FFFF54923, 0xBF100021573651DA},  // 0.99993896476579314, ordinary, 1 - 2^-14 and below, fast 0xBF100021573651D9
    {0x3FEFFF7FFFF8B99D, 0xBF100020E9255995},  // 0.99993896479081779, ordinary, 1 - 2^-14 and below, fast 0xBF100020E9255996
    {0x3FEFFF80059D6651, 0xBF0FFED8A1790F6C},  // 0.9999389753022091, next to 1, 1 - 2^-14 and above, fast 0xBF0FFED8A1790F6B
    {0x3FF0002004163C7D, 0x3F0001FB1A3D5E16},  // 1.0000305328028667, next to 1, 1 + 2^-15 and above, fast 0x3F0001FB1A3D5E17
    {0x3FF00020049D15A6, 0x3F00023E864AF3A6},  // 1.0000305347651675, next to 1, 1 + 2^-15 and above, fast 0x3F00023E864AF3A7
    {0x3FF0002004DFFAC4, 0x3F00025FF8970523},  // 1.0000305357386177, next to 1, 1 + 2^-15 and above, fast 0x3F00025FF8970524
    {0x3FF000200528D35E, 0x3F000284649B21AF},  // 1.0000305367986679, next to 1, 1 + 2^-15 and above, fast 0x3F000284649B21B0
    {0x3FF00020055E094F, 0x3F00029EFF5E6368},  // 1.0000305375729857, next to 1, 1 + 2^-15 and above, fast 0x3F00029EFF5E6369
    {0x3FF0002006CF66FE, 0x3F000357ACC44255},  // 1.0000305429479677, next to 1, 1 + 2^-15 and above, fast 0x3F000357ACC44256
    {0x3FF0002006E03398, 0x3F00036013007245},  // 1.0000305431924286, next to 1, 1 + 2^-15 and above, fast 0x3F00036013007246
    {0x3FF00020075DC5C4, 0x3F00039EDB98C523},  // 1.0000305450197269, next to 1, 1 + 2^-15 and above, fast 0x3F00039EDB98C524
    {0x3FF00020076016FE, 0x3F0003A004337365},  // 1.0000305450534479, next to 1, 1 + 2^-15 and above, fast 0x3F0003A004337366
    {0x3FF0002007ECA86D, 0x3F0003E64C5E4175},  // 1.000030547098983, next to 1, 1 + 2^-15 and above, fast 0x3F0003E64C5E4176
    {0x3FF0004000021C20, 0x3F0FFFC10EB6707B},  // 1.0000610351869526, ordinary, 1 + 2^-14 and above, fast 0x3F0FFFC10EB6707C
    {0x3FF0004000090298, 0x3F0FFFC481E4A3C1},  // 1.0000610352873647, ordinary, 1 + 2^-14 and above, fast 0x3F0FFFC481E4A3C2
    {0x3FF00040000BE094, 0x3F0FFFC5F0DCE7DF},  // 1.0000610353290869, ordinary, 1 + 2^-14 and above, fast 0x3F0FFFC5F0DCE7E0
    {0x3FF00040000C4556, 0x3F0FFFC6233D1E5E},  // 1.0000610353348143, ordinary, 1 + 2^-14 and above, fast 0x3F0FFFC6233D1E5F
    {0x3FF00040000F4F49, 0x3F0FFFC7A8308A8F},  // 1.0000610353790356, ordinary, 1 + 2^-14 and above, fast 0x3F0FFFC7A8308A90
    {0x3FF00040001DD78D, 0x3F0FFFCEEC357A71},  // 1.0000610355905082, ordinary, 1 + 2^-14 and above, fast 0x3F0FFFCEEC357A72
    {0x3FF00040001E8CF5, 0x3F0FFFCF46E80FA6},  // 1.0000610356008199, ordinary, 1 + 2^-14 and above, fast 0x3F0FFFCF46E80FA7
};

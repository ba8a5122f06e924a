// Binary64 operands whose logarithm the fast phase alone rounds wrong: only
// the accurate phase gives the right result.  With the correctly rounded
// logarithm of each (MPFR).  Made by tests/native/natural_log_fast_wrong.cpp
// (it names the ranges searched, 962072674304 operands, and why there):
//   build/native/natural_log_fast_wrong > tools/reference/natural_log_fast_wrong_operands.h
#pragma once

#include "reference/natural_log_hard_operands.h"

// x, ln x rounded to nearest; the comment gives x, the range it was found in
// and the fast phase's wrong result.
constexpr NaturalLogHardOperand natural_log_fast_wrong_operands[] = {
    {0x3FEFFF4DA1302CB6, 0xBF164C181F4E3E34},  // 0.99991494638506739, ordinary, 1 - (2^-14, 2^-14 + 2^-15], fast 0xBF164C181F4E3E35
    {0x3FEFFF64DEC8016D, 0xBF136456010958E7},  // 0.99992602836577549, ordinary, 1 - (2^-14, 2^-14 + 2^-15], fast 0xBF136456010958E8
    {0x3FEFFF685970E9B3, 0xBF12F4FECE4C20B9},  // 0.99992768734892079, ordinary, 1 - (2^-14, 2^-14 + 2^-15], fast 0xBF12F4FECE4C20BA
    {0x3FEFFF8912EDBB28, 0xBF0DBB7BD12745DE},  // 0.99994329163550777, next to 1, 1 - (2^-15, 2^-14], fast 0xBF0DBB7BD12745DD
    {0x3FEFFF8CF907ED6F, 0xBF0CC1F1B4632DF5},  // 0.99994515074597057, next to 1, 1 - (2^-15, 2^-14], fast 0xBF0CC1F1B4632DF4
    {0x3FEFFF8DF6EDD96C, 0xBF0C827756322C31},  // 0.99994562366809481, next to 1, 1 - (2^-15, 2^-14], fast 0xBF0C827756322C30
    {0x3FEFFF970D33CCED, 0xBF0A3CDE134F02C6},  // 0.99994995668967379, next to 1, 1 - (2^-15, 2^-14], fast 0xBF0A3CDE134F02C5
    {0x3FEFFF97ADB6F7AF, 0xBF0A14BCC5666F22},  // 0.99995025566726337, next to 1, 1 - (2^-15, 2^-14], fast 0xBF0A14BCC5666F21
    {0x3FEFFF9E55AF9422, 0xBF086AB95DC59146},  // 0.99995342956083655, next to 1, 1 - (2^-15, 2^-14], fast 0xBF086AB95DC59145
    {0x3FEFFFAA0A96B178, 0xBF057D7730B8E159},  // 0.99995901172728363, next to 1, 1 - (2^-15, 2^-14], fast 0xBF057D7730B8E158
    {0x3FEFFFAECCC62DDA, 0xBF044CE83629E958},  // 0.99996128077458057, next to 1, 1 - (2^-15, 2^-14], fast 0xBF044CE83629E957
    {0x3FEFFFB845E7EA95, 0xBF01EE9A1E396AF2},  // 0.9999657979345381, next to 1, 1 - (2^-15, 2^-14], fast 0xBF01EE9A1E396AF1
    {0x3FEFFFBBB58E56F9, 0xBF0112AEA1FDB2EF},  // 0.99996743641051389, next to 1, 1 - (2^-15, 2^-14], fast 0xBF0112AEA1FDB2EE
    {0x3FF0002083B8C0C3, 0x3F0041CBDBB005BA},  // 1.0000310082796637, next to 1, 1 + [2^-15, 2^-14), fast 0x3F0041CBDBB005B9
    {0x3FF00025EC4498A5, 0x3F02F60BD3DE76DF},  // 1.0000361661164245, next to 1, 1 + [2^-15, 2^-14), fast 0x3F02F60BD3DE76DE
    {0x3FF00033D6DAC463, 0x3F09EB43654E3E43},  // 1.0000494377857414, next to 1, 1 + [2^-15, 2^-14), fast 0x3F09EB43654E3E42
    {0x3FF00034CFE18DAF, 0x3F0A67C532C5A475},  // 1.0000503654817796, next to 1, 1 + [2^-15, 2^-14), fast 0x3F0A67C532C5A474
    {0x3FF000371B4C91D5, 0x3F0B8D76D660320F},  // 1.0000525537844756, next to 1, 1 + [2^-15, 2^-14), fast 0x3F0B8D76D660320E
    {0x3FF00040EEAD633A, 0x3F103B8A68BD2C07},  // 1.0000619242984627, ordinary, 1 + [2^-14, 2^-13), fast 0x3F103B8A68BD2C08
    {0x3FF0004933EAFC2D, 0x3F124CD0E23DD8BB},  // 1.0000698116343856, ordinary, 1 + [2^-14, 2^-13), fast 0x3F124CD0E23DD8BC
    {0x3FF0007B0F985F4F, 0x3F1EC36FCA379B83},  // 1.0001173600375812, ordinary, 1 + [2^-14, 2^-13), fast 0x3F1EC36FCA379B84
    {0x3FF0007C61BE460D, 0x3F1F17F6B64A4C0E},  // 1.0001186197372391, ordinary, 1 + [2^-14, 2^-13), fast 0x3F1F17F6B64A4C0F
};

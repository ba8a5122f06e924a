#include "hostcall/hostcall.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace host {

CallRecord call(FARPROC fn, const std::vector<uint32_t>& words, uint16_t cw) {
    CallRecord record{};
    record.cw_set = cw;
    zv3_call(reinterpret_cast<const void*>(fn), words.data(), static_cast<uint32_t>(words.size()), &record);
    return record;
}

std::string library_path() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + "zv3.dll";
}

bool st0_as_binary64(const uint8_t st0[10], uint64_t* bits) {
    uint64_t mantissa;
    uint16_t sign_exponent;
    std::memcpy(&mantissa, st0, 8);
    std::memcpy(&sign_exponent, st0 + 8, 2);
    const uint64_t sign = static_cast<uint64_t>(sign_exponent >> 15) << 63;
    const int exponent = sign_exponent & 0x7fff;
    const uint64_t fraction_mask = (uint64_t{1} << 52) - 1;
    if (exponent == 0x7fff) {  // infinity or NaN
        if ((mantissa & 0x7ff) != 0) return false;
        *bits = sign | uint64_t{0x7ff} << 52 | ((mantissa >> 11) & fraction_mask);
        return true;
    }
    if (mantissa == 0) {
        if (exponent != 0) return false;
        *bits = sign;
        return true;
    }
    if ((mantissa >> 63) == 0) return false;  // not a normal x87 value
    const int e = exponent - 16383;
    if (e >= -1022 && e <= 1023) {
        if ((mantissa & 0x7ff) != 0) return false;
        *bits = sign | uint64_t(e + 1023) << 52 | ((mantissa >> 11) & fraction_mask);
        return true;
    }
    if (e >= -1074 && e < -1022) {  // a binary64 subnormal
        const int shift = 11 + (-1022 - e);
        if ((mantissa & ((uint64_t{1} << shift) - 1)) != 0) return false;
        *bits = sign | (mantissa >> shift);
        return true;
    }
    return false;
}

uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

double double_of(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

std::string show_real(uint64_t bits) {
    char number[40], s[80];
    const auto r = std::to_chars(number, number + sizeof number - 1, double_of(bits));  // shortest form
    *r.ptr = '\0';
    std::snprintf(s, sizeof s, "%s (0x%016" PRIX64 ")", number, bits);
    return s;
}

std::string show_int32(uint32_t value) {
    char s[40];
    std::snprintf(s, sizeof s, "%" PRId32 " (0x%08" PRIX32 ")", static_cast<int32_t>(value), value);
    return s;
}

std::string show_int64(uint64_t value) {
    char s[60];
    std::snprintf(s, sizeof s, "%" PRId64 " (0x%016" PRIX64 ")", static_cast<int64_t>(value), value);
    return s;
}

uint16_t control_word() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw) : : "memory");
    return cw;
}

void set_control_word(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw) : "memory"); }

}  // namespace host

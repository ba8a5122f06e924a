#include "outcome.h"

#include <cstdio>

namespace host {

Outcome outcome(model::Kind kind, const CallRecord& r) {
    Outcome o;
    switch (kind) {
    case model::Kind::real:
        o.valid = r.x87_pushed() == 1 && st0_as_binary64(r.st0, &o.bits);
        break;
    case model::Kind::int32:
        o.bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.eax)));
        break;
    case model::Kind::int64:
        o.bits = uint64_t{r.edx} << 32 | r.eax;
        break;
    case model::Kind::text:
        o.text = r.eax ? std::wstring(reinterpret_cast<const wchar_t*>(r.eax)) : L"<null>";
        break;
    }
    return o;
}

namespace {

bool is_nan(uint64_t bits) { return (bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull; }

// Binary64 bit patterns on one number line: adjacent values differ by one.
int64_t ordered(uint64_t bits) {
    return bits >> 63 ? -static_cast<int64_t>(bits & 0x7FFFFFFFFFFFFFFFull) : static_cast<int64_t>(bits);
}

}  // namespace

std::string describe(const std::vector<uint32_t>& words) {
    std::string s;
    char word[10];
    for (uint32_t w : words) {
        std::snprintf(word, sizeof word, "%08lx ", static_cast<unsigned long>(w));
        s += word;
    }
    return s;
}

Outcome reference(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw) {
    const uint16_t own = control_word();
    set_control_word(cw);
    const model::Expected x = e.result(words.data());
    set_control_word(own);
    Outcome o;
    o.bits = x.bits;
    o.text = x.text;
    return o;
}

bool matches(const model::Export& e, const Outcome& got, const Outcome& want) {
    if (got == want) return true;
    if (e.kind != model::Kind::real || e.tolerance_ulps == 0 || !got.valid) return false;
    if (is_nan(got.bits) || is_nan(want.bits)) return is_nan(got.bits) && is_nan(want.bits);
    const int64_t distance = ordered(got.bits) - ordered(want.bits);
    return distance >= -e.tolerance_ulps && distance <= e.tolerance_ulps;
}

}  // namespace host

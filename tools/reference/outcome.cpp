#include "reference/outcome.h"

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

constexpr uint64_t default_nan = 0xFFF8000000000000ull;
constexpr uint64_t quiet_bit = 0x0008000000000000ull;
constexpr uint64_t payload_bits = 0x0007FFFFFFFFFFFFull;

bool is_nan(uint64_t bits) { return (bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull; }

// Binary64 bit patterns on one number line: adjacent values differ by one.
int64_t ordered(uint64_t bits) {
    return bits >> 63 ? -static_cast<int64_t>(bits & 0x7FFFFFFFFFFFFFFFull) : static_cast<int64_t>(bits);
}

uint64_t real_operand(const std::vector<uint32_t>& w, int k) { return uint64_t{w[k]} | uint64_t{w[k + 1]} << 32; }

// Whether the reference raises invalid operation on the block with every
// signalling NaN made quiet: then the operation itself is invalid (inf - inf,
// 0 x inf, 0 / 0, ln of a negative), not just handed a NaN.
bool operation_is_invalid(const model::Export& e, std::vector<uint32_t> w, uint16_t cw) {
    for (const model::Operand& op : e.operands) {
        if (op.type != 'D') continue;
        const uint64_t q = model::quietened(real_operand(w, op.word));
        w[op.word] = static_cast<uint32_t>(q);
        w[op.word + 1] = static_cast<uint32_t>(q >> 32);
    }
    const uint16_t own = control_word();
    set_control_word(cw);
    __asm__ volatile("fnclex" ::: "memory");
    e.result(w.data());
    uint16_t status;
    __asm__ volatile("fnstsw %0" : "=m"(status) : : "memory");
    set_control_word(own);
    return status & 1;
}

// The IEEE 754 rule for a NaN that arithmetic produced.
bool acceptable_nan(const model::Export& e, const std::vector<uint32_t>& w, uint16_t cw, uint64_t got) {
    if (!is_nan(got) || !(got & quiet_bit)) return false;
    for (const model::Operand& op : e.operands) {
        if (op.type != 'D') continue;
        const uint64_t operand = real_operand(w, op.word);
        if (is_nan(operand) && (operand & payload_bits) == (got & payload_bits)) return true;
    }
    return got == default_nan && operation_is_invalid(e, w, cw);
}

bool matches(const model::Export& e, const std::vector<uint32_t>& w, uint16_t cw, const Outcome& got,
             const Outcome& want) {
    if (got == want) return true;
    if (e.kind != model::Kind::real || !got.valid) return false;
    if (e.arithmetic && is_nan(want.bits)) return acceptable_nan(e, w, cw, got.bits);
    if (e.tolerance_ulps == 0) return false;
    if (is_nan(got.bits) || is_nan(want.bits)) return false;
    const int64_t distance = ordered(got.bits) - ordered(want.bits);
    return distance >= -e.tolerance_ulps && distance <= e.tolerance_ulps;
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

std::string describe(model::Kind kind, const Outcome& o) {
    switch (kind) {
    case model::Kind::real:
        return o.valid ? show_real(o.bits) : "no binary64 in st(0)";
    case model::Kind::int32:
        return show_int32(static_cast<uint32_t>(o.bits));
    case model::Kind::int64:
        return show_int64(o.bits);
    case model::Kind::text:
        break;
    }
    std::string text = "\"";
    for (wchar_t c : o.text) text += c < 0x80 ? static_cast<char>(c) : '?';
    return text + "\"";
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

std::string mismatch(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw, const Outcome& got) {
    const Outcome want = reference(e, words, cw);
    if (matches(e, words, cw, got, want)) return {};
    return e.name() + " " + setting(cw) + " block " + describe(words) + ": got " + describe(e.kind, got) +
           ", want " + describe(e.kind, want);
}

}  // namespace host

#include "verify/outcome.h"

#include "common/x87_names.h"
#include "values/bits.h"

#include <cstdio>
#include <cstring>

namespace judge {

Outcome outcome(model::Kind kind, const host::CallRecord& r) {
    const host::Value v = host::read_value(kind, r);
    Outcome o;
    o.valid = v.valid;
    o.bits = v.bits;
    o.text = v.text;
    return o;
}

namespace {

using zv3::binary64::default_nan;
using zv3::binary64::is_nan;
using zv3::binary64::quiet_bit;
constexpr uint64_t payload_bits = quiet_bit - 1;

uint64_t real_operand(const std::vector<uint32_t>& w, int k) { return uint64_t{w[k]} | uint64_t{w[k + 1]} << 32; }

// Whether the operation itself is invalid (inf - inf, 0 x inf, 0 / 0, ln
// of a negative number), not just handed a NaN: the rule raises invalid on
// the block with every signalling NaN made quiet.
bool operation_is_invalid(const model::Export& e, std::vector<uint32_t> w, uint16_t cw) {
    for (const model::Operand& op : e.operands) {
        if (op.type != 'D') continue;
        const uint64_t q = zv3::binary64::quieted(real_operand(w, op.word));
        w[op.word] = static_cast<uint32_t>(q);
        w[op.word + 1] = static_cast<uint32_t>(q >> 32);
    }
    return reference_flags(e, w, cw) & zv3::flag::invalid;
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
    return want.undecided && got.bits == want.other;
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

std::string printable(const std::wstring& text) {
    std::string s;
    for (wchar_t c : text) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

namespace {

// The operands e reads from a block, in decimal and hex:
// "D0 = 1.005 (0x3FF0147AE147AE14), I2 = 2 (0x00000002)".
std::string describe_operands(const model::Export& e, const std::vector<uint32_t>& w) {
    std::string s;
    for (const model::Operand& op : e.operands) {
        if (!s.empty()) s += ", ";
        s += op.type + std::to_string(op.word) + " = ";
        if (op.type == 'D') s += host::show_real(real_operand(w, op.word));
        else if (op.type == 'L') s += host::show_int64(real_operand(w, op.word));
        else s += host::show_int32(w[op.word]);
    }
    return s.empty() ? "no operands" : s;
}

}  // namespace

std::string call_heading(const model::Export& e, uint16_t cw, const std::vector<uint32_t>& words) {
    return e.name() + " " + host::setting(cw) + " " + describe_operands(e, words);
}

std::string describe(model::Kind kind, const Outcome& o) {
    switch (kind) {
    case model::Kind::real:
        return o.valid ? host::show_real(o.bits) : "no binary64 in st(0)";
    case model::Kind::int32:
        return host::show_int32(static_cast<uint32_t>(o.bits));
    case model::Kind::int64:
        return host::show_int64(o.bits);
    case model::Kind::text:
        break;
    }
    return "\"" + printable(o.text) + "\"";
}

Outcome reference(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw) {
    const uint16_t own = x87::control_word();
    x87::set_control_word(cw);
    const model::Expected x = e.result(words.data());
    x87::set_control_word(own);
    Outcome o;
    o.bits = x.bits;
    o.text = x.text;
    o.undecided = x.undecided;
    o.other = x.other;
    return o;
}

namespace {

// Empty when got is what e must return for the block under cw; otherwise
// one line saying what differed: the export, the setting, the block, the
// result and the expected one.  A NaN that arithmetic produced passes when
// it is quiet and carries the payload of one of the NaN operands (either
// sign), or is the default NaN where the operation itself is invalid.
std::string mismatch(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw, const Outcome& got) {
    const Outcome want = reference(e, words, cw);
    if (matches(e, words, cw, got, want)) return {};
    return call_heading(e, cw, words) + " (block " + describe(words) +
           "): got " + describe(e.kind, got) + ", want " + describe(e.kind, want) +
           (want.undecided ? " or " + host::show_real(want.other) : "");
}

}  // namespace

uint16_t reference_flags(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw) {
    const uint16_t own = x87::control_word();
    // Masked, so that the reference itself never traps.
    x87::set_control_word(static_cast<uint16_t>(cw | zv3::flag::all));
    const uint16_t flags = e.raises(words.data());
    x87::set_control_word(own);
    return flags & e.judged;
}

std::string flags_fault(const model::Export& e, const std::vector<uint32_t>& words, uint16_t cw, uint16_t raised) {
    const uint16_t want = reference_flags(e, words, cw);
    std::string fault;
    for (uint16_t flag = 1; flag & model::judged_flags; flag <<= 1) {
        if (!(flag & e.judged) || (raised & flag) == (want & flag)) continue;
        if (!fault.empty()) fault += "; ";
        fault += raised & flag ? std::string("raised ") + x87_names::flag(flag) + ", which its rule does not raise here"
                               : std::string("did not raise ") + x87_names::flag(flag) + ", which its rule raises here";
    }
    return fault.empty() ? fault
                         : call_heading(e, cw, words) + " (block " +
                               describe(words) + "): " + fault;
}

namespace {

// "EBX changed from 0x5EB05EB0 to 0x00000000"
std::string register_fault(const char* name, uint32_t before, uint32_t after) {
    char s[64];
    std::snprintf(s, sizeof s, "%s changed from 0x%08lX to 0x%08lX", name, static_cast<unsigned long>(before),
                  static_cast<unsigned long>(after));
    return s;
}

}  // namespace

std::string contract_fault(const model::Export& e, const std::vector<uint32_t>& w, uint16_t cw,
                           const host::CallRecord& r) {
    const bool caller_removes = e.convention == model::Convention::caller_pops;
    char detail[96];
    if (r.stack_change() != (caller_removes ? -4 * e.words : 0)) {
        std::snprintf(detail, sizeof detail, "the export removed %d bytes from the stack, not %d",
                      r.stack_change() + 4 * e.words, caller_removes ? 0 : 4 * e.words);
        return detail;
    }
    const struct {
        const char* name;
        uint32_t sentinel, after;
    } kept[] = {{"EBX", host::sentinel_ebx, r.ebx}, {"ESI", host::sentinel_esi, r.esi},
                {"EDI", host::sentinel_edi, r.edi}, {"EBP", host::sentinel_ebp, r.ebp}};
    for (const auto& k : kept)
        if (k.after != k.sentinel) return register_fault(k.name, k.sentinel, k.after);
    if (r.eflags & host::direction_flag) return "the direction flag was left set";
    if (r.guard[0] != host::guard_words[0] || r.guard[1] != host::guard_words[1])
        return "the export wrote into the caller's stack above its block";
    if (caller_removes && std::memcmp(r.left, w.data(), 4 * w.size()) != 0) return "the caller's block was changed";
    if (r.x87_pushed() != (e.kind == model::Kind::real ? 1 : 0)) {
        std::snprintf(detail, sizeof detail, "%d values left on the x87 stack, not %d", r.x87_pushed(),
                      e.kind == model::Kind::real ? 1 : 0);
        return detail;
    }
    if (!r.control_word_kept()) {
        std::snprintf(detail, sizeof detail, "the control word 0x%04X came back as 0x%04X", cw, r.cw_after);
        return detail;
    }
    return {};
}

std::string trap_fault(const model::Export& e, const std::vector<uint32_t>& w, uint16_t cw, const host::CallOutcome& o,
                       HMODULE library) {
    // The texts of a fault, made only for one (a block's operands take
    // longer to write out than its calls take to make).
    auto heading = [&] { return call_heading(e, cw, w) + ": "; };
    for (const host::GuardedCall* g : {&o.masked, &o.call})
        if (g->abandoned && !g->trap.trapped()) return heading() + host::exception_name(g->exception) + " inside the export";
    const uint16_t unmasked = ~cw & zv3::flag::all;
    const uint16_t masked_flags = o.masked.record.flags_raised();
    const uint16_t due = masked_flags & unmasked;
    const outcome::Trap& t = o.call.trap;
    auto masked_run = [&] { return "with every exception masked it raises " + host::flag_list(masked_flags); };
    if (!t.trapped())
        return due ? heading() + masked_run() + ", but with " + host::flag_list(due) + " unmasked it did not trap" : "";
    auto trap = [&] { return heading() + host::describe_trap(t); };
    if (!due) return trap() + ", but no unmasked flag is raised with every exception masked (it raises " +
                     host::flag_list(masked_flags) + ")";
    if (!(x87_names::flag_of_trap(t.code) & due)) return trap() + ", but " + masked_run();
    const bool pending_due = e.hands_back_real;
    if (t.inside == pending_due)
        return trap() + (pending_due ? ", but the load that hands the operand back is the export's last x87 instruction"
                                     : ", but a step of the export itself must take it, inside the call");
    if (t.module != reinterpret_cast<uintptr_t>(library)) return trap() + ", an instruction outside the library";
    return {};
}

std::string not_judgeable_here(const model::Export& e, uint16_t cw) {
    if (!e.hands_back_real || x87::honours(cw)) return {};
    // One text for every such setting, so that a report says it once.
    return "this x87 does not honour these settings (an emulated x87 that rounds binary64 loads under them): the "
           "reals these exports hand back unchanged are loaded by it, so what they give there is this x87's; the "
           "computed exports are served in software and checked";
}

std::string check_call(const model::Export& e, const std::vector<uint32_t>& w, uint16_t cw,
                       const host::CallRecord& r) {
    const std::string fault = contract_fault(e, w, cw, r);
    if (!fault.empty()) return call_heading(e, cw, w) + ": " + fault;
    const std::string wrong = mismatch(e, w, cw, outcome(e.kind, r));
    return wrong.empty() ? flags_fault(e, w, cw, r.flags_raised()) : wrong;
}

}  // namespace judge

// exceptions: where this x87 traps: for each export that returns a real,
// its special and edge blocks (x/0, 0/0, inf - inf, overflows of its steps
// and of its final rounding, tiny results, ln 0 and ln of a negative
// number, NaNs in larger-of and smaller-of, signalling NaNs) under each
// setting with each exception unmasked in turn and with invalid, zero
// divide and overflow unmasked (0x1332): each call traps exactly where its
// run with every exception masked raises an unmasked flag, with that
// flag's code, raised by an instruction of the library
// (judge::trap_fault), the blocks told apart by the step that raises each
// flag first (signalling_fault); and under 0x1332 ordinary operands trap
// nowhere.
#include "verify/group.h"

#include <map>

#include "values/bits.h"

namespace verify::groups {

namespace {

// The control words the exceptions group unmasks under a setting: each
// exception alone, and invalid, zero divide and overflow together, as
// 0x1332 unmasks them (0x1332 itself under precision 53 to nearest).
std::vector<uint16_t> unmasking_words(uint16_t setting) {
    std::vector<uint16_t> words;
    for (uint16_t flag = 1; flag & zv3::flag::all; flag <<= 1) words.push_back(static_cast<uint16_t>(setting & ~flag));
    constexpr uint16_t as_0x1332 = zv3::flag::invalid | zv3::flag::zero_divide | zv3::flag::overflow;
    static_assert((host::cw_trapping & zv3::flag::all) == (zv3::flag::all & ~as_0x1332), "the flags 0x1332 unmasks");
    words.push_back(zv3::setting_index(setting) == zv3::setting_index(host::cw_trapping)
                        ? host::cw_trapping
                        : static_cast<uint16_t>(setting & ~as_0x1332));
    return words;
}

// The kind of result a call gave, for telling blocks apart: 0 none, 1
// zero, 2 subnormal, 3 normal, 4 infinity, 5 NaN.
int result_kind(const host::CallRecord& r) {
    uint64_t bits;
    if (r.x87_pushed() != 1 || !x87::st0_as_binary64(r.st0, &bits)) return 0;
    namespace binary64 = zv3::binary64;
    if (binary64::is_nan(bits)) return 5;
    if (binary64::magnitude(bits) == binary64::infinity) return 4;
    if (binary64::magnitude(bits) == 0) return 1;
    return binary64::is_subnormal(bits) ? 2 : 3;
}

// Where a call that trapped took its trap: the instruction that raised it
// (its address in this process), and whether the trap was left pending at
// the return; 0 for a call that did not trap.
uint64_t trap_site(const outcome::Trap& t) { return t.trapped() ? uint64_t{t.instruction} << 1 | !t.inside : 0; }

// The first fault judge::trap_fault finds in export e's calls under the
// setting's unmasking words, or "" for none.  The blocks are its edge
// blocks and special combinations, every one or every few so that no more
// than `tried` are run.  Each is run with every exception masked, then
// with each flag that run raises unmasked alone, and those calls are
// judged; the trap of each names the step that raises its flag first.
// Those steps (with whether each trap is left for after the return), the
// flags the masked run raises and the kind of its result make the block's
// kind, and up to `each` blocks of every kind are judged under the other
// words too (each flag they do not raise, and 0x1332's three).  So every
// flag a block raises is judged on that block, and every step that raises
// a flag first (among them a last step that alone raises one, whose trap
// a missing wait leaves for after the return), every result (an exact
// subnormal among them) and every block that raises nothing are judged
// under every word, whichever block of its kind comes first.
std::string signalling_fault(const Library& lib, size_t i, uint16_t setting, int tried, int each) {
    const Export& e = exports()[i];
    const FARPROC fn = lib.functions[i];
    std::vector<std::vector<uint32_t>> all = operands::edge_blocks(e);
    for (std::vector<uint32_t>& w : operands::special_blocks(e)) all.push_back(std::move(w));
    const size_t stride = (all.size() + tried - 1) / tried;
    const std::vector<uint16_t> words = unmasking_words(setting);
    std::map<std::vector<uint64_t>, int> taken;
    for (size_t k = 0; k < all.size(); k += stride) {
        const std::vector<uint32_t>& w = all[k];
        const host::GuardedCall masked = host::call_guarded(fn, w, setting);
        // A call under the word cw beside its run with every exception
        // masked: this block's masked run, where cw is one of the setting's.
        auto under = [&](uint16_t cw) {
            if ((cw | zv3::flag::all) != setting) return host::call_outcome(fn, w, cw);
            return host::CallOutcome{host::call_guarded(fn, w, cw), masked};
        };
        const uint16_t raised = masked.record.flags_raised();
        std::vector<uint64_t> kind{raised, static_cast<uint64_t>(result_kind(masked.record))};
        std::vector<bool> judged(words.size());
        for (size_t n = 0; n < words.size(); ++n) {
            const uint16_t unmasked = ~words[n] & zv3::flag::all;
            if (!(unmasked & raised) || (unmasked & (unmasked - 1))) continue;  // not one flag alone, one raised
            const host::CallOutcome o = under(words[n]);
            const std::string fault = judge::trap_fault(e, w, words[n], o, lib.module);
            if (!fault.empty()) return fault;
            kind.push_back(trap_site(o.call.trap));
            judged[n] = true;
        }
        if (taken[kind]++ >= each) continue;
        for (size_t n = 0; n < words.size(); ++n) {
            if (judged[n]) continue;
            const std::string fault = judge::trap_fault(e, w, words[n], under(words[n]), lib.module);
            if (!fault.empty()) return fault;
        }
    }
    return {};
}

}  // namespace

void exceptions(Run& run) {
    Report& report = run.report;
    const Library& lib = run.lib;
    const Options& options = run.options;
    if (!run.start("for each export that returns a real and each setting a check that its calls trap "
                   "exactly where their masked runs raise an unmasked flag, each exception unmasked in "
                   "turn and three as 0x1332 unmasks them; a check for each export that ordinary "
                   "operands trap nowhere under 0x1332")) return;
    for (size_t i = 0; i < exports().size(); ++i) {
        const Export& e = exports()[i];
        if (!lib.functions[i] || e.kind != model::Kind::real) continue;
        int failures = 0;
        for (uint16_t setting : host::all_settings) {
            if (failures >= enough_failures) break;
            if (options.depth == Depth::quick && zv3::precision_of(setting) != zv3::double_precision) continue;
            failures += record(report, an_export(e.name()),
                               signalling_fault(lib, i, setting, options.size(signalling_blocks_tried),
                                                options.size(signalling_blocks_of_a_kind)));
        }
    }
    // Ordinary operands trap nowhere.
    const uint16_t cw = host::cw_trapping;
    const int blocks = options.size(ordinary_blocks_trapping);
    operands::Random rng(options.seed + 2);
    for (size_t i = 0; i < exports().size(); ++i) {
        if (!lib.functions[i]) continue;
        std::string fault;
        for (int n = 0; n < blocks && fault.empty(); ++n) {
            const std::vector<uint32_t> w = operands::ordinary_block_for(exports()[i], rng);
            host::GuardedCall g;
            fault = call(lib, i, w, cw, &g);
        }
        record(report, an_export(exports()[i].name()), fault);
    }
}

}  // namespace verify::groups

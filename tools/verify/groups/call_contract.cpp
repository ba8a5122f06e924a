// call contract: every export under every setting: the stack pointer, the
// callee-saved registers, the direction flag, the caller's stack and
// block, the x87 stack and control word after the call; ignored words
// without effect.
#include "verify/group.h"

namespace verify::groups {

void call_contract(Run& run) {
    Report& report = run.report;
    const Library& lib = run.lib;
    const Options& options = run.options;
    if (!run.start("for each export and setting a check of the contract over its blocks and one "
                   "of the words it ignores")) return;
    const auto& settings = host::all_settings;
    const int blocks = options.size(contract_blocks);
    const auto& fills = operands::ignored_word_fills;
    operands::Random rng(options.seed);
    for (size_t i = 0; i < exports().size(); ++i) {
        const Export& e = exports()[i];
        if (!lib.functions[i]) continue;  // reported under names
        int failures = 0;
        for (uint16_t cw : settings) {
            if (failures >= enough_failures) break;
            if (record(report, an_export(e.name()), first_fault(lib, i, cw, blocks, rng, contract_failure))) {
                ++failures;
                continue;
            }
            // The words the export ignores.
            std::string fault;
            std::vector<uint32_t> w = operands::block_for(e, rng);
            judge::Outcome first;
            for (size_t f = 0; f < std::size(fills) && fault.empty(); ++f) {
                for (int k = 0; k < e.words; ++k)
                    if (!e.reads_word(k)) w[k] = fills[f][k % 2];
                host::GuardedCall g;
                fault = call(lib, i, w, cw, &g);
                if (!fault.empty()) break;
                const judge::Outcome o = judge::outcome(e.kind, g.record);
                if (f == 0) first = o;
                else if (!(o == first))
                    fault = judge::call_heading(e, cw, w) + ": a word it ignores changed the result from " +
                            judge::describe(e.kind, first) + " to " + judge::describe(e.kind, o) + " (block " +
                            judge::describe(w) + ")";
            }
            failures += record(report, an_export(e.name()), fault);
        }
    }
}

}  // namespace verify::groups

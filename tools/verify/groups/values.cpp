// values: results and x87 flags against the reference: the worked
// examples, every combination of the special operands, and random blocks,
// under every setting.
#include "verify/group.h"

#include "reference/examples.h"
#include "values/bits.h"

namespace verify::groups {

void values(Run& run) {
    Report& report = run.report;
    const Library& lib = run.lib;
    const Options& options = run.options;
    if (!run.start("a check for each worked example and usual setting, and for each export and "
                   "setting one over every special combination, one over its edge blocks (an export that "
                   "computes; under the four settings of the reserved precision field 01 too) and one over "
                   "its random blocks")) return;
    for (const model::Example& x : model::worked_examples()) {
        const size_t i = index_of(x.tag);
        if (!lib.functions[i]) continue;
        const Export& e = exports()[i];
        for (uint16_t cw : {host::cw_double, host::cw_extended}) {
            host::GuardedCall g;
            std::string fault = call(lib, i, x.words, cw, &g);
            if (fault.empty()) fault = contract_failure(e, x.words, cw, g.record);
            if (fault.empty()) {
                const judge::Outcome got = judge::outcome(e.kind, g.record);
                if (got.valid && got.bits == x.result) {
                    record(report, an_export(e.name()), judge::flags_fault(e, x.words, cw, g.record.flags_raised()));
                    continue;
                }
                judge::Outcome want;
                want.bits = x.result;
                fault = judge::call_heading(e, cw, x.words) +
                        " (worked example): got " + judge::describe(e.kind, got) + ", want " +
                        judge::describe(e.kind, want);
            }
            report.fail(an_export(e.name()), fault);
        }
    }
    const auto& settings = host::all_settings;
    // Every combination of the special operands: under every setting in a
    // full run, under fewer in a quick one.
    // A setting this machine cannot judge an export under is skipped at
    // every depth, so that a quick run names the same skips as a full one.
    const int blocks = options.size(random_blocks);
    operands::Random rng(options.seed + 1);
    for (size_t i = 0; i < exports().size(); ++i) {
        const Export& e = exports()[i];
        if (!lib.functions[i]) continue;
        int failures = 0;
        const std::vector<std::vector<uint32_t>> special = operands::special_blocks(e);
        for (uint16_t cw : settings) {
            if (failures >= enough_failures) break;
            const std::string not_here = judge::not_judgeable_here(e, cw);
            if (!not_here.empty()) report.skip("the values", e.name(), cw, not_here);
            else if (options.depth != Depth::quick || quick_runs_specials_under(cw))
                failures += record(report, an_export(e.name()), first_fault_of(lib, i, cw, special));
        }
        // The edge blocks under every setting at every depth: where this
        // x87 leaves a setting to the software x87 they are all that
        // reaches its long shifts, carries and sticky bits.
        // So under the four settings of the reserved precision field 01,
        // which the x87 runs at 64 bits.
        const std::vector<std::vector<uint32_t>> edges = operands::edge_blocks(e);
        auto check_edges_under = [&](uint16_t cw) {
            if (failures < enough_failures && !edges.empty())
                failures += record(report, an_export(e.name()), first_fault_of(lib, i, cw, edges));
        };
        for (uint16_t cw : settings) check_edges_under(cw);
        for (uint16_t cw : zv3::reserved_precision_settings) check_edges_under(cw);
        for (uint16_t cw : settings) {
            if (failures >= enough_failures) break;
            if (!judge::not_judgeable_here(e, cw).empty()) continue;  // reported with the special blocks
            failures += record(report, an_export(e.name()), first_fault(lib, i, cw, blocks, rng, judge::check_call));
        }
    }
}

}  // namespace verify::groups

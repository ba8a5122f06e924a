#include "verify/checks.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <set>
#include <thread>

#include "common/names.h"
#include "hostcall/hostcall.h"
#include "program/program.h"
#include "reference/examples.h"
#include "reference/model.h"
#include "reference/operands.h"
#include "values/bits.h"
#include "verify/heaps.h"
#include "verify/outcome.h"
#include "verify/workers.h"

namespace verify {
namespace {

using model::Export;

const std::vector<Export>& exports() { return model::exports(); }

// An export's failures shown and counted in a group stop being looked for
// after this many: one broken export should not hide the others.
constexpr int enough_failures = 3;

// A guarded call of export i; a description of the exception when one came
// up inside it, else empty.
std::string call(const Library& lib, size_t i, const std::vector<uint32_t>& w, uint16_t cw,
                 host::GuardedCall* out) {
    *out = host::call_guarded(lib.functions[i], w, cw);
    if (out->exception == 0) return {};
    const Export& e = exports()[i];
    return judge::call_heading(e, cw, w) + ": " +
           (out->trap.trapped() ? host::describe_trap(out->trap)
                                : host::exception_name(out->exception) + " inside the export");
}

// Counts one check, passed when fault is empty; true when it failed.
bool record(Report& report, const std::string& who, const std::string& fault) {
    if (fault.empty()) {
        report.pass();
        return false;
    }
    report.fail(who, fault);
    return true;
}

// A line naming the export, the setting and the operands when a call broke
// the calling contract, else empty.
std::string contract_failure(const Export& e, const std::vector<uint32_t>& w, uint16_t cw,
                             const host::CallRecord& record) {
    const std::string broken = judge::contract_fault(e, w, cw, record);
    return broken.empty() ? broken : judge::call_heading(e, cw, w) + ": " + broken;
}

using Judge = std::string (*)(const Export&, const std::vector<uint32_t>&, uint16_t, const host::CallRecord&);

// The first fault among random and special blocks for export i under cw:
// an exception inside the call, or what verdict finds in a call that came back.
std::string first_fault(const Library& lib, size_t i, uint16_t cw, int blocks, operands::Random& rng, Judge verdict) {
    const Export& e = exports()[i];
    std::string fault;
    for (int n = 0; n < blocks && fault.empty(); ++n) {
        const std::vector<uint32_t> w = operands::block_for(e, rng);
        host::GuardedCall g;
        fault = call(lib, i, w, cw, &g);
        if (fault.empty()) fault = verdict(e, w, cw, g.record);
    }
    return fault;
}

// The first fault among the given blocks for export i under cw.
std::string first_fault_of(const Library& lib, size_t i, uint16_t cw, const std::vector<std::vector<uint32_t>>& blocks,
                           Judge verdict = judge::check_call) {
    const Export& e = exports()[i];
    for (const std::vector<uint32_t>& w : blocks) {
        host::GuardedCall g;
        std::string fault = call(lib, i, w, cw, &g);
        if (fault.empty()) fault = verdict(e, w, cw, g.record);
        if (!fault.empty()) return fault;
    }
    return {};
}

using judge::printable;

size_t index_of(const char* tag) {
    for (size_t i = 0; i < exports().size(); ++i)
        if (exports()[i].tag == tag) return i;
    return exports().size();
}

// HeapValidate over every heap of the process, after what a group did.
void check_heaps(Report& report, const std::string& who, const std::string& after) {
    const int damaged = damaged_heaps();
    record(report, who,
           damaged == 0 ? std::string()
                        : who + ": a heap of the process is damaged after " + after + " (HeapValidate fails for " +
                              program::counted(damaged, "heap") + "): something was written past the end of its block");
}

// The child process exit_code_of_child waits for, if any.
std::atomic<HANDLE> running_child{nullptr};

// The exit code of this program run again as a child process with
// argument (one of checks.h's child arguments) and then the path.  Empty
// fault when the child ran to its end.
DWORD exit_code_of_child(const wchar_t* argument, const std::string& path, std::string* fault) {
    wchar_t program[32768];
    const DWORD length = GetModuleFileNameW(nullptr, program, 32768);
    if (length == 0 || length >= 32768) {
        *fault = "cannot find this program's own file to start the child process: " +
                 host::windows_error_text(GetLastError(), "");
        return 0;
    }
    std::wstring command = L"\"" + std::wstring(program) + L"\" " + argument + L" \"" +
                           program::wide(path) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        *fault = "cannot start the child process: " + host::windows_error_text(GetLastError(), "");
        return 0;
    }
    CloseHandle(child.hThread);
    running_child = child.hProcess;
    DWORD code = 0;
    if (WaitForSingleObject(child.hProcess, 600000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
        *fault = "the child process did not end within 600 s";
    } else {
        GetExitCodeProcess(child.hProcess, &code);
    }
    running_child = nullptr;
    CloseHandle(child.hProcess);
    return code;
}

}  // namespace

namespace {

// A quick run takes the special combinations under precision 53 in each
// rounding direction and precision 64 to nearest and down (where the final
// rounding to binary64 is worked out on the register's 64 bits).
constexpr uint16_t cw_extended_down = 0x077F;
bool quick_runs_specials_under(uint16_t cw) {
    return zv3::precision_of(cw) == 53 || cw == host::cw_extended || cw == cw_extended_down;
}

}  // namespace

std::vector<std::string> quick_leaves_out() {
    std::vector<std::string> left_out;
    for (uint16_t cw : host::all_settings) {
        char s[8];
        std::snprintf(s, sizeof s, "0x%04X", cw);
        if (!quick_runs_specials_under(cw)) left_out.push_back(s);
    }
    const std::string settings = program::listed(left_out);
    std::vector<std::string> lines = {"the special combinations of " + std::to_string(exports().size()) +
                                      " exports under cw " + settings +
                                      " (precision 64 rounding up or towards zero, and precision 24)"};
    lines.push_back("the exceptions' checks under precision 64 and 24");
    for (const Size& size : {contract_blocks, random_blocks, ordinary_blocks_trapping, signalling_blocks_tried,
                             signalling_blocks_of_a_kind, texts_per_thread,
                             ended_threads, texts_on_one_thread, load_cycles, short_threads, churning_threads})
        lines.push_back(std::to_string(size.full - size.quick) + " of the " + std::to_string(size.full) + " " +
                        size.what);
    return lines;
}

const IMAGE_EXPORT_DIRECTORY* export_directory(HMODULE module) {
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    return directory.Size == 0 ? nullptr
                               : reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
}

Library resolve(HMODULE module) {
    Library lib;
    lib.module = module;
    for (const Export& e : exports()) lib.functions.push_back(GetProcAddress(module, e.name().c_str()));
    return lib;
}

void check_names(Report& report, const Library& lib) {
    report.group("names", "a check that each name resolves, one that its near and decorated forms do not, and the "
                          "export directory's module name and list");
    std::set<std::string> expected;
    for (size_t i = 0; i < exports().size(); ++i) {
        const Export& e = exports()[i];
        expected.insert(e.name());
        if (lib.functions[i]) report.pass();
        else report.fail(e.name(), e.name() + ": not exported");
    }
    for (const Export& e : exports()) {
        std::string resolved;
        for (const std::string& name : e.near_names())
            if (GetProcAddress(lib.module, name.c_str())) resolved += (resolved.empty() ? "" : ", ") + name;
        if (resolved.empty()) report.pass();
        else report.fail(e.name(), e.name() + ": other names resolve too: " + resolved);
    }
    const IMAGE_EXPORT_DIRECTORY* ed = export_directory(lib.module);
    if (ed == nullptr) {
        report.fail("export directory", "the DLL has no export directory");
        return;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(lib.module);
    const std::string module_name = reinterpret_cast<const char*>(base + ed->Name);
    if (module_name == "zv3.dll") report.pass();
    else report.fail("export directory", "the export directory names the module \"" + module_name + "\", not \"zv3.dll\"");
    const auto* names = reinterpret_cast<const DWORD*>(base + ed->AddressOfNames);
    std::string extra;
    int unlisted = 0;  // names beyond the first few, counted rather than listed
    for (DWORD k = 0; k < ed->NumberOfNames; ++k) {
        const std::string name = reinterpret_cast<const char*>(base + names[k]);
        if (expected.count(name)) continue;
        if (extra.size() < 200) extra += (extra.empty() ? "" : ", ") + name;
        else ++unlisted;
    }
    if (unlisted > 0) extra += " and " + std::to_string(unlisted) + " more";
    if (ed->NumberOfFunctions > ed->NumberOfNames)
        extra += (extra.empty() ? "" : ", ") + std::to_string(ed->NumberOfFunctions - ed->NumberOfNames) +
                 " exported by ordinal only";
    if (extra.empty()) report.pass();
    else report.fail("export directory", "the export directory lists more than the 102 names: " + extra);
}

void check_contract(Report& report, const Library& lib, const Options& options) {
    report.group("call contract", "for each export and setting a check of the contract over its blocks and one "
                                  "of the words it ignores");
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
            if (record(report, e.name(), first_fault(lib, i, cw, blocks, rng, contract_failure))) {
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
            failures += record(report, e.name(), fault);
        }
    }
}

void check_values(Report& report, const Library& lib, const Options& options) {
    report.group("values", "a check for each worked example and usual setting, and for each export and "
                           "setting one over every special combination, one over its edge blocks (an export that "
                           "computes; under the four settings of the reserved precision field 01 too) and one over "
                           "its random blocks");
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
                    record(report, e.name(), judge::flags_fault(e, x.words, cw, g.record.flags_raised()));
                    continue;
                }
                judge::Outcome want;
                want.bits = x.result;
                fault = judge::call_heading(e, cw, x.words) +
                        " (worked example): got " + judge::describe(e.kind, got) + ", want " +
                        judge::describe(e.kind, want);
            }
            report.fail(e.name(), fault);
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
                failures += record(report, e.name(), first_fault_of(lib, i, cw, special));
        }
        // The edge blocks under every setting at every depth: where this
        // x87 leaves a setting to the software x87 they are all that
        // reaches its long shifts, carries and sticky bits.
        // So under the four settings of the reserved precision field 01,
        // which the x87 runs at 64 bits.
        const std::vector<std::vector<uint32_t>> edges = operands::edge_blocks(e);
        auto check_edges_under = [&](uint16_t cw) {
            if (failures < enough_failures && !edges.empty())
                failures += record(report, e.name(), first_fault_of(lib, i, cw, edges));
        };
        for (uint16_t cw : settings) check_edges_under(cw);
        for (uint16_t cw : zv3::reserved_precision_settings) check_edges_under(cw);
        for (uint16_t cw : settings) {
            if (failures >= enough_failures) break;
            if (!judge::not_judgeable_here(e, cw).empty()) continue;  // reported with the special blocks
            failures += record(report, e.name(), first_fault(lib, i, cw, blocks, rng, judge::check_call));
        }
    }
}

namespace {

std::vector<uint32_t> block_of_real(uint64_t bits) {
    return {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
}

// A positive finite operand for the logarithm: half from every binade
// alike (subnormals included), half next to 1 (1 + or - up to 2^-8).
uint64_t log_operand(operands::Random& rng) {
    constexpr uint64_t one = zv3::binary64::one;
    if (rng() & 1) {
        const uint64_t x = rng() >> 1;
        return x == 0 || x >= zv3::binary64::infinity ? one + 1 : x;
    }
    const uint64_t steps = 1 + (rng() >> (12 + rng() % 52));
    return rng() & 1 ? one + steps : one - steps;
}

// 1 + or - 2^-k and their three neighbours either side, k = 1 .. 52: where
// an evaluation of ln x next to 1 changes its method.
std::vector<uint64_t> log_operands_next_to_1() {
    constexpr uint64_t one = zv3::binary64::one;
    std::vector<uint64_t> xs;
    for (int k = 1; k <= 52; ++k)
        for (uint64_t edge : {one + (uint64_t{1} << (52 - k)), one - (uint64_t{1} << (53 - k))})
            for (uint64_t x = edge - 3; x <= edge + 3; ++x)
                if (x != one) xs.push_back(x);
    return xs;
}

// An operand in the middle of each row of a 7-bit first step (mantissa
// 1 + (row + 1/2)/128) in four binades; 1 + and - j 2^-13 (each cell of a
// second step next to 1); and 1.5 2^e for every binade and the subnormal
// ones: each word of a table of constants by rows, cells and multiples of
// ln 2 decides some of these results.
std::vector<uint64_t> log_operands_across_tables() {
    std::vector<uint64_t> xs;
    for (int row = 0; row < 128; ++row)
        for (int e : {0, 1, -1000, 1000}) xs.push_back(zv3::binary64::bits_of(std::ldexp(1 + (row + 0.5) / 128, e)));
    for (int j = 1; j <= 64; ++j)
        for (int sign : {1, -1}) xs.push_back(zv3::binary64::bits_of(1 + sign * j * 0x1p-13));
    for (int e = -1073; e <= 1023; ++e) xs.push_back(zv3::binary64::bits_of(std::ldexp(1.5, e)));
    return xs;
}

}  // namespace

void check_natural_log(Report& report, const Library& lib, const Options& options) {
    const size_t i = index_of(names::natural_log);
    const Export& e = exports()[i];
    std::vector<std::vector<uint32_t>> hard, random;
    for (uint64_t x : model::natural_log_hard_operands()) hard.push_back(block_of_real(x));
    const size_t next_to_1 = log_operands_next_to_1().size();
    for (uint64_t x : log_operands_next_to_1()) random.push_back(block_of_real(x));
    const size_t across_tables = log_operands_across_tables().size();
    for (uint64_t x : log_operands_across_tables()) random.push_back(block_of_real(x));
    operands::Random rng(options.seed + 2);
    int certain = 0;
    for (int n = 0; n < options.size(random_blocks); ++n) random.push_back(block_of_real(log_operand(rng)));
    for (const std::vector<uint32_t>& w : random)
        certain += !model::natural_log_reference(uint64_t{w[1]} << 32 | w[0]).undecided;
    const std::string undecided = std::to_string(random.size() - certain);
    report.group("natural-log", "a check for each setting over the " + std::to_string(hard.size()) +
                                    " operands whose logarithm lies nearest a midpoint or whose fast first "
                                    "approximation alone rounds wrong, judged exactly against their results from "
                                    "MPFR, and one over " + std::to_string(next_to_1) + " operands next to 1 +- 2^-k, " +
                                    std::to_string(across_tables) + " across rows, cells and binades and " +
                                    std::to_string(random.size() - next_to_1 - across_tables) +
                                    " random operands, judged exactly on the " + std::to_string(certain) +
                                    " where the reference's own logarithm is certain and within its proven error (" +
                                    model::natural_log_error_bound + ", either neighbour of the midpoint) on " +
                                    undecided);
    if (!lib.functions[i]) return;
    // Every setting, precision 24 included: the logarithm never loads its
    // operand into the x87, and hands its result back with an 80-bit load.
    for (uint16_t cw : host::all_settings) {
        if (record(report, e.name(), first_fault_of(lib, i, cw, hard))) continue;
        record(report, e.name(), first_fault_of(lib, i, cw, random));
    }
}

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

// The blocks of export e whose calls raise its exceptions, for the
// setting cw: of its special combinations and edge blocks (every one, or
// every few so that no more than `tried` are run with every exception
// masked), up to `each` of every kind the masked run tells apart by the
// flags it raises and the kind of its result.  So every flag the export
// raises, every result it reaches (an exact subnormal among them), and
// every block that raises nothing are in.
std::vector<std::vector<uint32_t>> signalling_blocks(const Library& lib, size_t i, uint16_t cw, int tried, int each) {
    const Export& e = exports()[i];
    std::vector<std::vector<uint32_t>> all = operands::special_blocks(e), blocks;
    for (std::vector<uint32_t>& w : operands::edge_blocks(e)) all.push_back(std::move(w));
    const size_t stride = (all.size() + tried - 1) / tried;
    int taken[64 * 6] = {};
    for (size_t k = 0; k < all.size(); k += stride) {
        const host::GuardedCall g = host::call_guarded(lib.functions[i], all[k], cw);
        int& count = taken[g.record.flags_raised() * 6 + result_kind(g.record)];
        if (count < each) {
            ++count;
            blocks.push_back(std::move(all[k]));
        }
    }
    return blocks;
}

}  // namespace

void check_exceptions(Report& report, const Library& lib, const Machine& machine, const Options& options) {
    report.group("exceptions", "for each export that returns a real and each setting a check that its calls trap "
                               "exactly where their masked runs raise an unmasked flag, each exception unmasked in "
                               "turn and three as 0x1332 unmasks them; a check for each export that ordinary "
                               "operands trap nowhere under 0x1332");
    if (!machine.traps_unmasked) {
        report.skip("the exceptions", "", host::cw_trapping, host::x87_never_traps_reason);
        return;
    }
    for (size_t i = 0; i < exports().size(); ++i) {
        const Export& e = exports()[i];
        if (!lib.functions[i] || e.kind != model::Kind::real) continue;
        int failures = 0;
        for (uint16_t setting : host::all_settings) {
            if (failures >= enough_failures) break;
            if (options.depth == Depth::quick && zv3::precision_of(setting) != 53) continue;
            std::string fault;
            for (const std::vector<uint32_t>& w : signalling_blocks(lib, i, setting, options.size(signalling_blocks_tried),
                                                                     options.size(signalling_blocks_of_a_kind))) {
                for (uint16_t cw : unmasking_words(setting)) {
                    fault = judge::trap_fault(e, w, cw, host::call_outcome(lib.functions[i], w, cw), lib.module);
                    if (!fault.empty()) break;
                }
                if (!fault.empty()) break;
            }
            failures += record(report, e.name(), fault);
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
        record(report, exports()[i].name(), fault);
    }
}

void check_countdown(Report& report, const Library& lib, const Options& options) {
    report.group("countdown", "the caption, each time text example, threads calling at once, a text kept "
                              "until the next call");
    const size_t caption = index_of(names::caption);
    if (lib.functions[caption]) {
        const Export& e = exports()[caption];
        const std::vector<uint32_t> w = {0xFFFFFFFF, 0x7FF80000, 12345};
        host::GuardedCall first, second;
        std::string fault = call(lib, caption, w, host::cw_double, &first);
        if (fault.empty()) fault = call(lib, caption, w, host::cw_double, &second);
        if (fault.empty()) fault = contract_failure(e, w, host::cw_double, first.record);
        const std::wstring text = judge::outcome(e.kind, first.record).text;
        const std::wstring want = e.result(w.data()).text;
        if (fault.empty() && text != want)
            fault = e.name() + ": the caption is \"" + printable(text) + "\", not \"" + printable(want) + "\"";
        if (fault.empty() && first.record.eax != second.record.eax)
            fault = e.name() + ": two calls gave two different pointers";
        record(report, e.name(), fault);
    }

    const size_t time_text = index_of(names::time_text);
    if (!lib.functions[time_text]) return;
    const Export& e = exports()[time_text];
    const std::wstring& separator = model::regional_time_separator();
    auto text_of = [&](int32_t seconds, std::string* fault) {
        const std::vector<uint32_t> w = {static_cast<uint32_t>(seconds)};
        host::GuardedCall g;
        *fault = call(lib, time_text, w, host::cw_double, &g);
        if (fault->empty()) *fault = contract_failure(e, w, host::cw_double, g.record);
        if (!fault->empty()) return std::wstring();
        return judge::outcome(e.kind, g.record).text;
    };
    for (const model::TimeTextExample& x : model::time_text_examples()) {
        std::string fault;
        const std::wstring got = text_of(x.seconds, &fault);
        const std::wstring want = model::time_text(x.seconds, separator);
        if (fault.empty() && got != want)
            fault = e.name() + " I0 = " + std::to_string(x.seconds) + " (separator \"" + printable(separator) +
                    "\" from the regional settings): got \"" + printable(got) + "\", want \"" + printable(want) + "\"";
        record(report, e.name(), fault);
    }

    // Four threads at once, each checking every text it gets.
    const int rounds = options.size(texts_per_thread);
    std::atomic<int> wrong{0};
    std::string first_text_fault;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < rounds && wrong == 0; ++n) {
                const int32_t seconds = t * 7919 + n * 13;
                std::string fault;
                const std::wstring got = text_of(seconds, &fault);
                if (fault.empty() && got != model::time_text(seconds, separator))
                    fault = e.name() + " I0 = " + std::to_string(seconds) + " on one of 4 threads calling at once: got \"" +
                            printable(got) + "\"";
                if (!fault.empty() && wrong++ == 0) first_text_fault = fault;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    record(report, e.name(), first_text_fault);
    check_heaps(report, e.name(), "4 threads took time texts at once");

    // A text stays as it is until the same thread calls again.
    auto guarded = [&](int32_t seconds) {
        return host::call_guarded(lib.functions[time_text], {static_cast<uint32_t>(seconds)}, host::cw_double);
    };
    std::string fault;
    const host::GuardedCall mine = guarded(3725);
    const std::wstring kept = judge::outcome(e.kind, mine.record).text;
    std::thread([&] {
        for (int n = 0; n < 100; ++n) guarded(n * 1000);
    }).join();
    const std::wstring now = judge::outcome(e.kind, mine.record).text;
    if (mine.exception != 0)
        fault = e.name() + ": " + host::exception_name(mine.exception) + " inside the export";
    else if (now != kept)
        fault = e.name() + ": another thread's calls changed this thread's text to \"" + printable(now) + "\"";
    else if (guarded(61).record.eax != mine.record.eax)
        fault = e.name() + ": a thread's second call did not reuse its text";
    record(report, e.name(), fault);
    check_heaps(report, e.name(), "the time texts");
}

void check_storage(Report& report, const Library& lib, const Options& options) {
    report.group("storage", "threads that end, and calls on one thread");
    const size_t time_text = index_of(names::time_text);
    if (!lib.functions[time_text]) return;  // reported under names
    const Export& e = exports()[time_text];
    auto take_text = [&](int32_t seconds) {
        host::call_guarded(lib.functions[time_text], {static_cast<uint32_t>(seconds)}, host::cw_double);
    };

    // Threads that take a text and end.  The system keeps a little of a
    // thread now and then; a text kept per thread is a block each.
    const int threads = options.size(ended_threads);
    auto churn = [&](int count) {
        for (int n = 0; n < count; ++n) std::thread([&, n] { take_text(n); }).join();
    };
    churn(20);  // let the heap and thread bookkeeping settle
    const int before = heap_usage().blocks;
    churn(threads);
    const int kept = heap_usage().blocks - before;
    record(report, e.name(),
           kept < threads / 2 ? std::string()
                              : e.name() + ": " + std::to_string(threads) + " threads that took a text and ended left " +
                                    program::counted(kept, "more heap block") + " in use: a thread's text is not freed "
                                    "when the thread ends");

    // One thread calling again and again reuses its storage.
    const int calls = options.size(texts_on_one_thread);
    take_text(1);
    const int first = heap_usage().blocks;
    for (int n = 0; n < calls; ++n) take_text(n);
    const int grown = heap_usage().blocks - first;
    record(report, e.name(),
           grown < 50 ? std::string()
                      : e.name() + ": " + std::to_string(calls) + " calls on one thread left " + program::counted(grown, "more heap block") + " in use: storage grows with the number of calls");
    check_heaps(report, e.name(), "threads that took texts and ended");

    // Threads that take a text and end, from several threads at once, so
    // that texts are made and freed at the same time: in a child process
    // (this program again), since a heap used by two threads unguarded may
    // take the whole process down.
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(lib.module, path, 32768);
    std::string fault;
    if (length == 0 || length >= 32768) {
        fault = "cannot find the library's own file to load it in a child process: " +
                host::windows_error_text(GetLastError(), "");
    } else {
        const std::wstring argument = std::wstring(churn_child_argument) + L" " +
                                      std::to_wstring(options.size(churning_threads));
        const DWORD code = exit_code_of_child(argument.c_str(), program::utf8(path), &fault);
        const std::string what = std::to_string(churners) + " threads each starting " +
                                 std::to_string(options.size(churning_threads)) +
                                 " short threads that take a text and end";
        if (!fault.empty()) fault = e.name() + ": " + what + ": " + fault;
        else if (code == churn_wrong_text) fault = e.name() + ": " + what + ": a thread got a wrong text";
        else if (code == churn_heap_damaged)
            fault = e.name() + ": " + what + ": the heap is damaged after them (HeapValidate fails): the text "
                    "heap is used by two threads at once unguarded";
        else if (code == churn_unguarded_heap_call)
            fault = e.name() + ": " + what + ": the library called HeapCreate, HeapAlloc or HeapFree with "
                    "HEAP_NO_SERIALIZE: the text heap is used by two threads at once unguarded";
        else if (code == churn_not_loaded) fault = e.name() + ": " + what + ": the child process could not load it";
        else if (code != 0)
            fault = e.name() + ": " + what + ": the process ended with " + host::exception_name(code) +
                    ": the text heap is used by two threads at once unguarded";
    }
    record(report, e.name(), fault);
}

namespace {

// The library's heap calls, watched through its import table: any that
// asks for HEAP_NO_SERIALIZE, which leaves the heap unguarded against the
// other threads that use it, is seen whether or not a race shows it.
decltype(&HeapCreate) heap_create;
decltype(&HeapAlloc) heap_alloc;
decltype(&HeapFree) heap_free;
// A heap call with HEAP_NO_SERIALIZE ends the child at once, before the
// heap is touched unguarded: a race it lost could hang the child instead
// of letting it report.
void refuse_unguarded(DWORD flags) {
    if (flags & HEAP_NO_SERIALIZE) TerminateProcess(GetCurrentProcess(), churn_unguarded_heap_call);
}
HANDLE WINAPI watched_heap_create(DWORD options, SIZE_T initial, SIZE_T maximum) {
    refuse_unguarded(options);
    return heap_create(options, initial, maximum);
}
LPVOID WINAPI watched_heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    refuse_unguarded(flags);
    return heap_alloc(heap, flags, bytes);
}
BOOL WINAPI watched_heap_free(HANDLE heap, DWORD flags, LPVOID block) {
    refuse_unguarded(flags);
    return heap_free(heap, flags, block);
}

// Points the module's imports of HeapCreate, HeapAlloc and HeapFree from
// KERNEL32 at the watchers above.
void watch_heap_calls(HMODULE module) {
    heap_create = &HeapCreate;
    heap_alloc = &HeapAlloc;
    heap_free = &HeapFree;
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "KERNEL32.dll") != 0 || !d->OriginalFirstThunk) continue;
        const auto* name_of = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<BYTE*>(base) + d->FirstThunk);
        for (; name_of->u1.AddressOfData; ++name_of, ++entry) {
            if (IMAGE_SNAP_BY_ORDINAL(name_of->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name_of->u1.AddressOfData)->Name;
            const void* watcher = std::strcmp(name, "HeapCreate") == 0  ? reinterpret_cast<const void*>(&watched_heap_create)
                                  : std::strcmp(name, "HeapAlloc") == 0 ? reinterpret_cast<const void*>(&watched_heap_alloc)
                                  : std::strcmp(name, "HeapFree") == 0  ? reinterpret_cast<const void*>(&watched_heap_free)
                                                                        : nullptr;
            if (!watcher) continue;
            DWORD was;
            if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &was)) continue;
            entry->u1.Function = reinterpret_cast<uintptr_t>(watcher);
            VirtualProtect(entry, sizeof *entry, was, &was);
        }
    }
}

// The child process of check_storage's churn: the library's heap calls
// watched, churners threads each starting per_churner threads one after
// another that take one time text and end; then every heap of the process
// validated.
[[noreturn]] void churn_as_child(const std::wstring& path, int per_churner) {
    const HMODULE dll = LoadLibraryW(path.c_str());
    const FARPROC fn = dll ? GetProcAddress(dll, (std::string(names::prefix) + names::time_text).c_str()) : nullptr;
    if (fn == nullptr) ExitProcess(churn_not_loaded);
    watch_heap_calls(dll);
    const std::wstring& separator = model::regional_time_separator();
    std::atomic<bool> wrong{false};
    std::vector<std::thread> churning;
    for (int c = 0; c < churners; ++c)
        churning.emplace_back([&, c] {
            for (int n = 0; n < per_churner; ++n)
                std::thread([&, seconds = (c * per_churner + n) * 7919] {
                    const host::GuardedCall g = host::call_guarded(fn, {static_cast<uint32_t>(seconds)}, host::cw_double);
                    if (g.exception || judge::outcome(model::Kind::text, g.record).text != model::time_text(seconds, separator))
                        wrong = true;
                }).join();
        });
    for (std::thread& t : churning) t.join();
    // The cause first, then what it may have done.
    if (damaged_heaps()) ExitProcess(churn_heap_damaged);
    ExitProcess(wrong ? churn_wrong_text : 0);
}

}  // namespace

void check_unloading(Report& report, const std::string& path, const Options& options) {
    report.group("load and unload", "the x87 state a load leaves, a load with no TLS slot left, threads starting "
                                    "at once on a fresh load, TLS slots, texts after each reload, heaps and heap "
                                    "blocks");
    const std::string time_text_name = std::string(names::prefix) + names::time_text;
    const std::wstring& separator = model::regional_time_separator();
    std::vector<std::wstring> expected;
    for (int i = 0; i < 4; ++i) expected.push_back(model::time_text(i * 3600 + 125, separator));

    // One load and unload in which each live worker (if any) takes a text,
    // and this thread one.
    auto cycle = [&](LiveWorkers* workers, std::string* fault) {
        const HMODULE dll = host::load_library(path);
        if (dll == nullptr) {
            *fault = "a reload failed: " + host::windows_error_text(GetLastError(), path);
            return;
        }
        const FARPROC fn = GetProcAddress(dll, time_text_name.c_str());
        if (fn == nullptr) {
            FreeLibrary(dll);
            *fault = "skip";
            return;
        }
        auto take_text = [fn](int i) {
            const host::GuardedCall g = host::call_guarded(fn, {static_cast<uint32_t>(i * 3600 + 125)}, host::cw_double);
            return g.exception ? std::wstring(L"<an exception inside the export>")
                               : judge::outcome(model::Kind::text, g.record).text;
        };
        std::vector<std::wstring> texts = {take_text(0)};
        if (workers) texts = workers->round(take_text);
        FreeLibrary(dll);
        for (size_t i = 0; i < texts.size() && fault->empty(); ++i)
            if (texts[i] != expected[i])
                *fault = time_text_name + ": a thread got \"" + printable(texts[i]) + "\" after a reload, want \"" +
                         printable(expected[i]) + "\"";
    };
    // No TLS slot left: the load fails cleanly, with error 1114.  In a
    // child process, since taking every slot here would starve this
    // process's own threads.
    {
        std::string fault;
        const DWORD error = exit_code_of_child(child_argument, path, &fault);
        if (fault.empty() && error == 0)
            fault = "the DLL loaded with no TLS slot left: it must fail its load (error 1114), since it has "
                    "nowhere to keep each thread's text";
        else if (fault.empty() && error != ERROR_DLL_INIT_FAILED)
            fault = "with no TLS slot left the load failed with " + host::windows_error_text(error, path) +
                    ", not error 1114 (the library's initialisation failed)";
        record(report, "a load with no TLS slot left", fault);
    }

    std::string fault;
    cycle(nullptr, &fault);  // let the loader's bookkeeping settle
    if (fault == "skip") {
        report.skip("load and unload cycles", "", -1, "the DLL does not export " + time_text_name);
        return;
    }

    // The library probes the x87 as it loads: under a setting with
    // exceptions unmasked, the load traps nowhere and leaves the thread's
    // control word and status word as they were.
    {
        const std::wstring wide_path = program::wide(path);
        const host::GuardedCall g = host::call_guarded(
            reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&LoadLibraryW)),
            {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(wide_path.c_str()))},
            host::cw_trapping, host::OnTrap::mask_and_go_on);
        std::string probe_fault;
        if (g.exception != 0)
            probe_fault = "loading it under " + host::setting(host::cw_trapping) + " raised " +
                          (g.trap.trapped() ? host::describe_trap(g.trap) : host::exception_name(g.exception));
        else if (g.record.eax == 0) probe_fault = "loading it under " + host::setting(host::cw_trapping) + " failed";
        else if (!g.record.control_word_kept() || g.record.sw_after != g.record.sw_before) {
            char words[160];
            std::snprintf(words, sizeof words, "loading it left the x87 control word 0x%04X as 0x%04X and the "
                          "status word 0x%04X as 0x%04X", g.record.cw_held, g.record.cw_after, g.record.sw_before,
                          g.record.sw_after);
            probe_fault = words;
        }
        if (g.record.eax != 0) FreeLibrary(reinterpret_cast<HMODULE>(g.record.eax));
        record(report, "loading", probe_fault);
    }
    // Threads starting at once on a fresh load, each taking one text: the
    // first texts find no storage yet while others ask for it too.  They
    // run in batches of up to 100 released together, each thread ending
    // after its one text.
    {
        const HeapUsage before = heap_usage();
        const HMODULE dll = host::load_library(path);
        const FARPROC fn = dll ? GetProcAddress(dll, time_text_name.c_str()) : nullptr;
        const int threads = 4 * options.size(short_threads);
        std::mutex lock;
        std::string first_wrong;
        for (int done = 0; done < threads && fn;) {
            const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            std::vector<std::thread> batch;
            for (int n = 0; n < 100 && done < threads; ++n, ++done)
                batch.emplace_back([&, go, seconds = done * 997] {
                    WaitForSingleObject(go, INFINITE);
                    const host::GuardedCall g = host::call_guarded(fn, {static_cast<uint32_t>(seconds)}, host::cw_double);
                    const std::wstring got = g.exception ? L"<an exception inside the export>"
                                                         : judge::outcome(model::Kind::text, g.record).text;
                    if (got == model::time_text(seconds, separator)) return;
                    std::lock_guard<std::mutex> hold(lock);
                    if (first_wrong.empty())
                        first_wrong = time_text_name + " I0 = " + std::to_string(seconds) +
                                      " on one of many threads starting at once on a fresh load: got \"" +
                                      printable(got) + "\"";
                });
            SetEvent(go);
            for (std::thread& t : batch) t.join();
            CloseHandle(go);
        }
        if (dll) FreeLibrary(dll);
        const int heaps_left = heap_usage().heaps - before.heaps;
        if (dll == nullptr) first_wrong = "a fresh load failed: " + host::windows_error_text(GetLastError(), path);
        else if (first_wrong.empty() && heaps_left > 0)
            first_wrong = std::to_string(threads) + " threads starting at once on a fresh load, each taking a text, "
                          "left " + program::counted(heaps_left, "heap") + " behind after the unload";
        record(report, time_text_name, first_wrong);
    }

    // The TLS slot, with no other thread running.
    const int free_before = free_tls_slots();
    for (int i = 0; i < 3 && fault.empty(); ++i) cycle(nullptr, &fault);
    const int slots_kept = free_before - free_tls_slots();
    record(report, time_text_name,
           slots_kept <= 0 ? std::string()
                           : "3 loads and unloads left " + program::counted(slots_kept, "TLS slot") + " taken: the library "
                             "keeps its slot after unload");

    // Heaps and blocks, with live threads that take texts on each load.
    LiveWorkers workers(4);
    for (int i = 0; i < 3 && fault.empty(); ++i) cycle(&workers, &fault);
    const HeapUsage before = heap_usage();
    const int cycles = options.size(load_cycles);
    for (int i = 0; i < cycles && fault.empty(); ++i) cycle(&workers, &fault);
    const HeapUsage after = heap_usage();
    record(report, time_text_name, fault);
    if (after.heaps <= before.heaps) report.pass();
    else report.fail(time_text_name, std::to_string(cycles) + " loads and unloads with 4 live threads left " +
                                         program::counted(after.heaps - before.heaps, "heap") + " behind");
    if (after.blocks <= before.blocks + 8) report.pass();
    else report.fail(time_text_name, std::to_string(cycles) + " loads and unloads with 4 live threads left " +
                                         program::counted(after.blocks - before.blocks, "more heap block") + " in use");
}

void end_running_child() {
    if (const HANDLE child = running_child.load()) TerminateProcess(child, 1);
}

void run_as_child_if_asked() {
    const wchar_t* line = GetCommandLineW();
    const wchar_t* at = std::wcsstr(line, child_argument);
    const bool churn = at == nullptr;
    if (churn && (at = std::wcsstr(line, churn_child_argument)) == nullptr) return;
    at += std::wcslen(churn ? churn_child_argument : child_argument);
    while (*at == L' ') ++at;
    int per_churner = 0;  // the churn's count, in decimal
    for (; churn && *at >= L'0' && *at <= L'9'; ++at) per_churner = per_churner * 10 + (*at - L'0');
    while (*at == L' ') ++at;
    std::wstring path;
    if (*at == L'"') {
        while (*++at && *at != L'"') path += *at;
    } else {
        path = at;
    }
    if (churn) churn_as_child(path, per_churner);
    while (TlsAlloc() != TLS_OUT_OF_INDEXES) {
    }
    SetLastError(0);
    ExitProcess(LoadLibraryW(path.c_str()) ? 0 : GetLastError());
}

}  // namespace verify

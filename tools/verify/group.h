// What the file of a group of checks (tools/verify/groups/) works with:
// the group under way, and the calls and records the groups share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostcall/hostcall.h"
#include "reference/model.h"
#include "reference/operands.h"
#include "verify/checks.h"
#include "verify/outcome.h"
#include "verify/report.h"

namespace verify::groups {

// A group under way: the report it counts in, and what it checks.
class Run {
public:
    Run(Report& report, const Group& group, const Subject& subject)
        : report(report), lib(subject.lib), path(subject.path), machine(subject.machine),
          options(subject.options), group_(group) {}

    Report& report;
    const Library& lib;          // no module where the group needs the library unloaded
    const std::string& path;     // the library's file
    const Machine& machine;
    const Options& options;

    // Starts the group's line of counts, unit saying what one check of it
    // is; false, with a skip recorded, where this machine lacks what the
    // group needs (an x87 that traps).
    bool start(const std::string& unit);

private:
    const Group& group_;
};

using model::Export;

const std::vector<Export>& exports();

// An export's failures shown and counted in a group stop being looked for
// after this many: one broken export should not hide the others.
constexpr int enough_failures = 3;

// A guarded call of export i; a description of the exception when one came
// up inside it, else empty.
std::string call(const Library& lib, size_t i, const std::vector<uint32_t>& w, uint16_t cw, host::GuardedCall* out);

// Counts one check, passed when fault is empty; true when it failed.
bool record(Report& report, const Who& who, const std::string& fault);

// A line naming the export, the setting and the operands when a call broke
// the calling contract, else empty.
std::string contract_failure(const Export& e, const std::vector<uint32_t>& w, uint16_t cw,
                             const host::CallRecord& record);

using Judge = std::string (*)(const Export&, const std::vector<uint32_t>&, uint16_t, const host::CallRecord&);

// The first fault among random and special blocks for export i under cw:
// an exception inside the call, or what verdict finds in a call that came back.
std::string first_fault(const Library& lib, size_t i, uint16_t cw, int blocks, operands::Random& rng, Judge verdict);

// The first fault among the given blocks for export i under cw.
std::string first_fault_of(const Library& lib, size_t i, uint16_t cw, const std::vector<std::vector<uint32_t>>& blocks,
                           Judge verdict = judge::check_call);

using judge::printable;

// The index of the export with this tag in the model's order.
size_t index_of(const char* tag);

// HeapValidate over every heap of the process, after what a group did: a
// check of the export named (heap_fault: its fault, empty when every heap
// is valid).
void check_heaps(Report& report, const std::string& export_name, const std::string& after);
std::string heap_fault(const std::string& export_name, const std::string& after);

// The exit code of this program run again as a child process with
// argument (one of checks.h's child arguments) and then the path.  Empty
// fault when the child ran to its end within seconds (else it is ended).
// With output, what the child wrote to its standard output is added to it
// (read when the child has ended).
DWORD exit_code_of_child(const wchar_t* argument, const std::string& path, std::string* fault,
                         std::string* output = nullptr, unsigned seconds = 600);

// What a child process that gives its verdicts on its standard output (one
// line per check, empty when it passed) gave: the lines in order, and how
// it ended when that was not with every verdict given and exit code 0
// ("the child process ended with exception (0xC0000374) before its verdict
// on the heaps"), else empty.  verdicts_on names what each line judges.
struct ChildVerdicts {
    std::vector<std::string> given;
    std::string ended;
};
ChildVerdicts verdicts_of_child(const std::wstring& argument, const std::string& path,
                                const std::vector<std::string>& verdicts_on, unsigned seconds = 600);

// In such a child process: one verdict on its line (fault empty: passed).
void give_verdict(const std::string& fault);

// How a child process ended, from its exit code: the exception that ended
// it ("access violation (0xC0000005)"), or "exit code N".
std::string how_child_ended(DWORD code);

// Whether a quick run takes the special combinations under cw (the values
// group; what a quick run leaves out says which it does not).
bool quick_runs_specials_under(uint16_t cw);

// The child processes of the storage, the countdown and the load and
// unload groups (run_as_child_if_asked starts them).
[[noreturn]] void churn_as_child(const std::wstring& path, int per_churner);
[[noreturn]] void texts_at_once_as_child(const std::wstring& path, int texts_per_thread);
[[noreturn]] void threads_on_load_as_child(const std::wstring& path, Depth depth);

}  // namespace verify::groups

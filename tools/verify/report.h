// The report of a run of the checks: for each group its failures, each on
// a line of its own (a few per export and a few per group, then a count),
// and one line of counts that says what the group counts; at the end each
// reason for a skip once, with what it covers, and "N passed, M failed"
// with ", S skipped" when any were skipped.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace verify {

// Whom a failed check is about: an export of the DLL, the library a
// replayed trace was recorded from (for an export whose recorded results
// differ from what the DLL gives by the rules), or the DLL as a whole (a
// check of no one export, such as its export directory).
struct Who {
    enum class Kind { dll_export, traced_library, whole_dll };
    Kind kind;
    std::string name;  // the export's name, or what was checked

    bool operator<(const Who& other) const {
        return kind != other.kind ? kind < other.kind : name < other.name;
    }
};
inline Who an_export(const std::string& name) { return {Who::Kind::dll_export, name}; }
inline Who traced_library(const std::string& export_name) { return {Who::Kind::traced_library, export_name}; }
inline Who whole_dll(const std::string& what) { return {Who::Kind::whole_dll, what}; }

class Report {
public:
    Report();
    virtual ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // From now on a group that runs longer than seconds is stopped:
    // stopped is called with the group's name, and records why, finishes
    // the report and ends the process.  A group still making checks calls
    // it itself at its next check, so that nothing else writes to the
    // report meanwhile; one stuck in a call (hung) cannot, and after a
    // grace of up to 10 s it is called on the watching thread instead.
    void limit_group_time(unsigned seconds, std::function<void(const std::string& group)> stopped);

    // Ends the group under way, if any, and starts another; unit says what
    // one check of the group is ("a check for each name ...").
    void group(const std::string& name, const std::string& unit = "");
    void pass(int checks = 1) {
        group_.passed += checks;
        stop_if_time_is_up();
    }
    // A failed check of `who`: the first few of each are shown.
    void fail(const Who& who, const std::string& line);
    // A check this machine cannot make: what it is ("the values"), of
    // which export (empty when of none) and under which control word (-1
    // when under none), and why.  The same why for every check it covers,
    // so that the report says it once.
    void skip(const std::string& what, const std::string& export_name, int control_word, const std::string& why);
    // Prints the group's line of counts.
    void end_group();
    // Ends the group under way, if any, prints the skips, the verdict (a
    // line in words, if given) and the closing line.
    void finish(const std::string& verdict = "");
    // Each reason for the skips so far once, on a line with what it covers:
    // how many checks, of how many exports, under which settings; the
    // exports' names on a detail line after it.
    void print_skips();
    bool all_passed() const { return total_.failed == 0; }

    struct Counts {
        int passed = 0, failed = 0, skipped = 0;
    };
    // The counts of the groups ended so far.
    const Counts& total() const { return total_; }
    // Who failed, each once.
    const std::set<Who>& failed() const { return failed_; }

protected:
    // Every line of the report goes through here; zv3verify prints it.
    virtual void print(const std::string& line);
    // A failure as it is shown (the first few of each export); the test
    // suite's driver also makes it a test failure.
    virtual void failure_shown(const std::string& line) { (void)line; }
    // A line of detail that a report file keeps and a screen need not
    // show: the exports a skip covers.
    virtual void print_detail(const std::string& line) { (void)line; }
    // A skip's reason, as it is recorded.
    virtual void skip_shown(const std::string& why) { (void)why; }

private:
    static std::string counts(const Counts& c);

    static constexpr int shown_per_export = 3;
    static constexpr int shown_per_group = 12;
    std::string name_, unit_;
    Counts group_, total_;
    int shown_ = 0;                           // failure lines shown in the group under way
    std::map<Who, int> failures_of_;  // in the group under way
    std::set<Who> failed_;
    struct Skip {
        std::string what, export_name;
        int control_word;
        std::string why;
    };
    std::vector<Skip> skips_;
    struct Watchdog;
    std::unique_ptr<Watchdog> watchdog_;
    std::function<void(const std::string&)> stopped_;
    std::string late_group_;  // the group that ran out of time, set before time_is_up_
    std::atomic<bool> time_is_up_{false};
    std::atomic<bool> stopping_{false};  // stopped_ has been called, on one thread
    void watch(const std::string& group);
    void stop_if_time_is_up();
    void time_is_up(const std::string& group, unsigned grace_seconds);
};

}  // namespace verify

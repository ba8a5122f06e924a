// zv3verify's output: for each group of checks its failures, each on a
// line of its own (a few per export, then a count), its skips with their
// reasons, and one line of counts; at the end "N passed, M failed" with
// ", S skipped" when any were skipped.
#pragma once

#include <map>
#include <string>

namespace verify {

class Report {
public:
    virtual ~Report() = default;
    // Ends the group under way, if any, and starts another.
    void group(const std::string& name);
    void pass(int checks = 1) { group_.passed += checks; }
    // A failed check of the export named `who` (or of a whole group).
    void fail(const std::string& who, const std::string& line);
    void skip(const std::string& what, const std::string& why);
    // Prints the group's line of counts.
    void end_group();
    // Ends the group under way, if any, and prints the closing line.
    void finish();
    bool all_passed() const { return total_.failed == 0; }

    struct Counts {
        int passed = 0, failed = 0, skipped = 0;
    };
    // The counts of the groups ended so far.
    const Counts& total() const { return total_; }

protected:
    // Every line of the report goes through here; zv3verify prints it.
    virtual void print(const std::string& line);
    // A failure as it is shown (the first few of each export); the test
    // suite's driver also makes it a test failure.
    virtual void failure_shown(const std::string& line) { (void)line; }
    // A skip's reason, as it is shown.
    virtual void skip_shown(const std::string& why) { (void)why; }

private:
    static std::string counts(const Counts& c);

    static constexpr int shown_per_export = 3;
    std::string name_;
    Counts group_, total_;
    std::map<std::string, int> failures_of_;  // in the group under way
};

}  // namespace verify

#include "verify/report.h"

#include <algorithm>
#include <cstdio>

namespace verify {

std::string Report::counts(const Counts& c) {
    std::string s = std::to_string(c.passed) + " passed, " + std::to_string(c.failed) + " failed";
    if (c.skipped > 0) s += ", " + std::to_string(c.skipped) + " skipped";
    return s;
}

void Report::print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Report::group(const std::string& name) {
    end_group();
    name_ = name;
}

void Report::fail(const std::string& who, const std::string& line) {
    ++group_.failed;
    if (++failures_of_[who] > shown_per_export) return;
    print("  FAIL " + line);
    failure_shown(line);
}

void Report::skip(const std::string& what, const std::string& why) {
    ++group_.skipped;
    print("  SKIP " + what + ": " + why);
    skip_shown(why);
}

void Report::end_group() {
    if (name_.empty()) return;
    for (const auto& [who, failures] : failures_of_)
        if (failures > shown_per_export)
            print("  ... and " + std::to_string(failures - shown_per_export) + " more failures of " + who);
    std::string label = name_ + ":";
    label.resize(std::max<size_t>(label.size(), 22), ' ');
    print(label + " " + counts(group_));
    total_.passed += group_.passed;
    total_.failed += group_.failed;
    total_.skipped += group_.skipped;
    group_ = {};
    failures_of_.clear();
    name_.clear();
}

void Report::finish() {
    end_group();
    print(counts(total_));
}

}  // namespace verify

#include "verify/report.h"

#include <cstdio>

namespace verify {

std::string Report::counts(const Counts& c) {
    std::string s = std::to_string(c.passed) + " passed, " + std::to_string(c.failed) + " failed";
    if (c.skipped > 0) s += ", " + std::to_string(c.skipped) + " skipped";
    return s;
}

void Report::group(const std::string& name) {
    end_group();
    name_ = name;
}

void Report::fail(const std::string& who, const std::string& line) {
    ++group_.failed;
    if (++failures_of_[who] <= shown_per_export) std::printf("  FAIL %s\n", line.c_str());
    std::fflush(stdout);
}

void Report::skip(const std::string& what, const std::string& why) {
    ++group_.skipped;
    std::printf("  SKIP %s: %s\n", what.c_str(), why.c_str());
}

void Report::end_group() {
    if (name_.empty()) return;
    for (const auto& [who, failures] : failures_of_)
        if (failures > shown_per_export)
            std::printf("  ... and %d more failures of %s\n", failures - shown_per_export, who.c_str());
    std::printf("%-22s %s\n", (name_ + ":").c_str(), counts(group_).c_str());
    std::fflush(stdout);
    total_.passed += group_.passed;
    total_.failed += group_.failed;
    total_.skipped += group_.skipped;
    group_ = {};
    failures_of_.clear();
    name_.clear();
}

void Report::finish() {
    end_group();
    std::printf("%s\n", counts(total_).c_str());
}

}  // namespace verify

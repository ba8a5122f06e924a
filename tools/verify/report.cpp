#include "verify/report.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace verify {
namespace {

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) s += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return s;
}

// What a group of skips with one reason covers: "the call contract and
// values under cw 0x007F, 0x047F, 0x087F and 0x0C7F".
std::string covered(const std::vector<std::string>& whats) {
    const std::string under = " under cw ";
    std::vector<std::string> subjects, others;
    std::map<std::string, std::vector<std::string>> settings_of;
    for (const std::string& what : whats) {
        const size_t at = what.find(under);
        if (at == std::string::npos) {
            others.push_back(what);
            continue;
        }
        const std::string subject = what.substr(0, at);
        if (!settings_of.count(subject)) subjects.push_back(subject);
        settings_of[subject].push_back(what.substr(at + under.size()));
    }
    std::vector<std::string> parts;
    for (size_t i = 0; i < subjects.size();) {
        // Subjects with the same settings are named together.
        std::vector<std::string> together = {subjects[i]};
        size_t j = i + 1;
        while (j < subjects.size() && settings_of[subjects[j]] == settings_of[subjects[i]]) together.push_back(subjects[j++]);
        parts.push_back(listed(together) + under + listed(settings_of[subjects[i]]));
        i = j;
    }
    parts.insert(parts.end(), others.begin(), others.end());
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? "" : "; ") + parts[i];
    return s;
}

}  // namespace

// A thread that waits for each group to end: the group under way (empty
// between groups) and a count of the groups seen, so that a group starting
// again under the same name still restarts the clock.
struct Report::Watchdog {
    std::mutex mutex;
    std::condition_variable changed;
    std::string group;
    unsigned started = 0;
    bool stop = false;
    std::thread thread;

    Watchdog(unsigned seconds, std::function<void(const std::string&)> hung)
        : thread([this, seconds, hung = std::move(hung)] {
              std::unique_lock<std::mutex> lock(mutex);
              while (!stop) {
                  if (group.empty()) {
                      changed.wait(lock);
                      continue;
                  }
                  const unsigned watched = started;
                  if (changed.wait_for(lock, std::chrono::seconds(seconds),
                                       [&] { return stop || started != watched || group.empty(); }))
                      continue;
                  const std::string name = group;
                  lock.unlock();
                  hung(name);
                  return;
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
};

Report::Report() = default;
Report::~Report() = default;

void Report::limit_group_time(unsigned seconds, std::function<void(const std::string& group)> hung) {
    watchdog_ = std::make_unique<Watchdog>(seconds, std::move(hung));
    watch(name_);
}

void Report::watch(const std::string& group) {
    if (!watchdog_) return;
    {
        std::lock_guard<std::mutex> lock(watchdog_->mutex);
        watchdog_->group = group;
        ++watchdog_->started;
    }
    watchdog_->changed.notify_all();
}

std::string Report::counts(const Counts& c) {
    std::string s = std::to_string(c.passed) + " passed, " + std::to_string(c.failed) + " failed";
    if (c.skipped > 0) s += ", " + std::to_string(c.skipped) + " skipped";
    return s;
}

void Report::print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Report::group(const std::string& name, const std::string& unit) {
    end_group();
    name_ = name;
    unit_ = unit;
    watch(name_);
}

void Report::fail(const std::string& who, const std::string& line) {
    ++group_.failed;
    failed_.insert(who);
    if (++failures_of_[who] > shown_per_export || shown_ >= shown_per_group) return;
    ++shown_;
    print("  FAIL " + line);
    failure_shown(line);
}

void Report::skip(const std::string& what, const std::string& why) {
    ++group_.skipped;
    skips_.emplace_back(what, why);
    skip_shown(why);
}

void Report::end_group() {
    if (name_.empty()) return;
    int unshown = 0;
    for (const auto& [who, failures] : failures_of_) unshown += failures;
    unshown -= shown_;
    if (unshown > 0) print("  ... and " + std::to_string(unshown) + (unshown == 1 ? " more failure" : " more failures") +
                           " in this group");
    std::string label = name_ + ":";
    label.resize(std::max<size_t>(label.size(), 22), ' ');
    print(label + " " + counts(group_) + (unit_.empty() ? "" : " (" + unit_ + ")"));
    total_.passed += group_.passed;
    total_.failed += group_.failed;
    total_.skipped += group_.skipped;
    group_ = {};
    shown_ = 0;
    failures_of_.clear();
    name_.clear();
    watch(name_);
}

void Report::finish(const std::string& verdict) {
    end_group();
    print_skips();
    if (!verdict.empty()) print(verdict);
    print(counts(total_));
}

void Report::print_skips() {
    std::vector<std::string> reasons;
    std::map<std::string, std::vector<std::string>> whats;
    for (const auto& [what, why] : skips_) {
        if (!whats.count(why)) reasons.push_back(why);
        whats[why].push_back(what);
    }
    for (const std::string& why : reasons)
        print("SKIP " + std::to_string(whats[why].size()) + " (" + covered(whats[why]) + "): " + why);
    skips_.clear();
}

}  // namespace verify

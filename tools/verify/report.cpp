#include "verify/report.h"

#include "program/program.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace verify {
namespace {

// Each item once, in the order first seen.
void add_once(std::vector<std::string>& items, const std::string& item) {
    if (!item.empty() && std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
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

    Watchdog(unsigned seconds, std::function<void(const std::string&)> time_is_up)
        : thread([this, seconds, time_is_up = std::move(time_is_up)] {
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
                  time_is_up(name);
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

void Report::limit_group_time(unsigned seconds, std::function<void(const std::string& group)> stopped) {
    stopped_ = std::move(stopped);
    const unsigned grace = seconds < 10 ? seconds : 10;
    watchdog_ = std::make_unique<Watchdog>(seconds, [this, grace](const std::string& group) { time_is_up(group, grace); });
    watch(name_);
}

void Report::time_is_up(const std::string& group, unsigned grace_seconds) {
    late_group_ = group;
    time_is_up_ = true;
    // The group's own thread stops the run at its next check, if it makes one.
    for (unsigned waited = 0; waited < 10 * grace_seconds && !stopping_; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!stopping_.exchange(true)) stopped_(group);
}

void Report::stop_if_time_is_up() {
    if (!time_is_up_ || stopping_.exchange(true)) return;
    stopped_(late_group_);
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

void Report::fail(const Who& who, const std::string& line) {
    stop_if_time_is_up();
    ++group_.failed;
    failed_.insert(who);
    if (++failures_of_[who] > shown_per_export || shown_ >= shown_per_group) return;
    ++shown_;
    print("  FAIL " + line);
    failure_shown(line);
}

void Report::skip(const std::string& what, const std::string& export_name, int control_word,
                  const std::string& why) {
    stop_if_time_is_up();
    ++group_.skipped;
    skips_.push_back({what, export_name, control_word, why});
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
    for (const Skip& s : skips_) add_once(reasons, s.why);
    for (const std::string& why : reasons) {
        // What the skips of this reason cover: "the values of 21 exports
        // under cw 0x007F, 0x047F, 0x087F and 0x0C7F".
        int checks = 0;
        std::vector<std::string> whats, exports, settings;
        for (const Skip& s : skips_) {
            if (s.why != why) continue;
            ++checks;
            add_once(whats, s.what);
            add_once(exports, s.export_name);
            if (s.control_word >= 0) {
                char cw[8];
                std::snprintf(cw, sizeof cw, "0x%04X", s.control_word);
                add_once(settings, cw);
            }
        }
        std::string covers = program::listed(whats);
        if (!exports.empty())
            covers += " of " + (exports.size() == 1 ? exports[0] : std::to_string(exports.size()) + " exports");
        if (!settings.empty()) covers += " under cw " + program::listed(settings);
        print("SKIP " + std::to_string(checks) + (checks == 1 ? " check, " : " checks, ") + covers + ": " + why);
        if (exports.size() > 1) print_detail("     the exports: " + program::listed(exports));
    }
    skips_.clear();
}

}  // namespace verify

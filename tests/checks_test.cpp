// zv3verify's checks (tools/verify) run against the built zv3.dll, one
// test per group of its list (verify::check_groups), named after it
// (Zv3verify/Checks.Group/load_and_unload): every failure zv3verify would
// show becomes a test failure with the same text, and a group that this
// x87 cannot check at
// all is skipped with zv3verify's reason, and a group that hangs fails
// the run with zv3verify's time limit.  ZV3_LONG=1 in the environment runs
// the thread and unload checks at full size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "hostcall/hostcall.h"
#include "reference/model.h"
#include "verify/outcome.h"
#include "verify/checks.h"

namespace verify {

// A group as GoogleTest shows a test's parameter: by its name.
void PrintTo(const Group& group, std::ostream* out) { *out << group.name; }

}  // namespace verify

namespace {

// Started again as the child process of a group (the load with no TLS
// slot left, the churn, the threads at once), this program does only that.
const bool not_a_child = (verify::run_as_child_if_asked(), true);

class TestReport : public verify::Report {
public:
    std::set<std::string> skip_reasons;

protected:
    void failure_shown(const std::string& line) override { ADD_FAILURE() << line; }
    void skip_shown(const std::string& why) override { skip_reasons.insert(why); }
};

verify::Options options() {
    verify::Options o;
    if (std::getenv("ZV3_LONG") != nullptr) o.depth = verify::Depth::long_run;
    return o;
}

// Runs one group in a report of its own; skipped when it skipped every
// check it has.
void run_group(const std::function<void(verify::Report&)>& group) {
    TestReport report;
    const unsigned limit = options().group_seconds();
    report.limit_group_time(limit, [limit](const std::string& name) {
        std::printf("FAIL: the %s group did not finish within %u s: it hung\n", name.c_str(), limit);
        std::fflush(stdout);
        verify::end_running_child();
        TerminateProcess(GetCurrentProcess(), 1);
    });
    group(report);
    report.end_group();
    report.print_skips();
    const verify::Report::Counts& counts = report.total();
    if (counts.skipped > 0 && counts.passed == 0 && counts.failed == 0) {
        std::string reasons;
        for (const std::string& why : report.skip_reasons) reasons += (reasons.empty() ? "" : "; ") + why;
        GTEST_SKIP() << reasons;
    }
}

// The library as the suite's own copy: loaded for the groups that need it
// loaded, unloaded for those that load it themselves.
HMODULE module = nullptr;

class Checks : public ::testing::TestWithParam<verify::Group> {
protected:
    static void SetUpTestSuite() {
        std::printf("time separator: \"%s\" (the regional settings)\n",
                    judge::printable(model::regional_time_separator()).c_str());
    }
    static void TearDownTestSuite() { unload(); }
    void SetUp() override {
        if (GetParam().needs == verify::Needs::unloaded_library) {
            unload();
            return;
        }
        if (module == nullptr) module = host::load_library(host::library_path());
        ASSERT_NE(module, nullptr) << "cannot load " << host::library_path();
    }
    static void unload() {
        if (module) FreeLibrary(module);
        module = nullptr;
    }
};

// Each group of the list, a test named after it.
TEST_P(Checks, Group) {
    const verify::Subject subject{module ? verify::resolve(module) : verify::Library{}, host::library_path(),
                                  verify::this_machine(), options()};
    run_group([&](verify::Report& r) { verify::run_group(r, GetParam(), subject); });
}

INSTANTIATE_TEST_SUITE_P(Zv3verify, Checks, ::testing::ValuesIn(verify::check_groups()),
                         [](const ::testing::TestParamInfo<verify::Group>& group) { return group.param.test_name(); });

}  // namespace

// GoogleTest's main for the suite's test programs, with three additions
// for CTest: every skip prints its reason on a line "skipped: REASON", a
// run in which every test that ran was skipped exits with 77, the code
// CTest counts as skipped rather than passed, and a run in which no test
// matched the filter (a test renamed, a filter mistyped) fails.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class SkipReasons : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (result.skipped()) std::printf("skipped: %s\n", result.message());
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SkipReasons);
    const int failed = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (run.test_to_run_count() == 0) {
        std::printf("no test matches the filter: %s\n", testing::GTEST_FLAG(filter).c_str());
        return 1;
    }
    if (failed == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) return 77;
    return failed;
}

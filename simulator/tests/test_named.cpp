// Each test's name in the environment of every process it starts
// (KVX_TEST_NAME, with the test program, which tells the native run from
// the sanitized one), so that the suite's end can name the test whose Wine
// processes outlived it: they are found by their prefix, long after their
// parents have gone (scripts/wine-leftovers.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct TestNamed : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &test) override {
        std::error_code unknown;
        std::string named = std::string(test.test_suite_name()) + "." + test.name() + " (" +
                            std::filesystem::read_symlink("/proc/self/exe", unknown).string() + ")";
        ::setenv("KVX_TEST_NAME", named.c_str(), 1);
    }
};

// Before any test starts: gtest_main runs them after the program's statics are made.
const bool Registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new TestNamed);
    return true;
}();

}  // namespace

// Suites whose tests pass, skip and fail, for skipped_tests_reported.sh.
#include <gtest/gtest.h>

TEST(AllPass, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(SomeSkipped, Passes) { EXPECT_EQ(1 + 1, 2); }
TEST(SomeSkipped, SkipsWithAReason) { GTEST_SKIP() << "nothing to measure here"; }
TEST(SomeSkipped, SkipsWithoutOne) { GTEST_SKIP(); }

TEST(SkipsAndFails, Skips) { GTEST_SKIP() << "not here"; }
TEST(SkipsAndFails, Fails) { EXPECT_EQ(1 + 1, 3); }

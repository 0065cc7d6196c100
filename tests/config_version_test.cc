/*
 * Checks the version text and that the build time, read as local time, is 9 November 2022,
 * 09:38:27.
 */
#include "config/version.h"

#include <gtest/gtest.h>

#include <ctime>

namespace fr {
namespace {

TEST(Version, TextAndBuildTime) {
  EXPECT_EQ(kVersionText, "0.0.9");
  time_t t = static_cast<time_t>(buildTime());
  struct tm local = {};
  ASSERT_NE(localtime_r(&t, &local), nullptr);
  EXPECT_EQ(local.tm_year, 2022 - 1900);
  // Months count from 0: 10 is November.
  EXPECT_EQ(local.tm_mon, 10);
  EXPECT_EQ(local.tm_mday, 9);
  EXPECT_EQ(local.tm_hour, 9);
  EXPECT_EQ(local.tm_min, 38);
  EXPECT_EQ(local.tm_sec, 27);
}

}  // namespace
}  // namespace fr

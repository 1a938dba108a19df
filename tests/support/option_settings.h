// The settings an accepted command line must give, checked alike for each front end's parsing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "capture/capture.h"
#include "fetch/default_headers.h"
#include "platform/platform.h"
#include "tests/support/option_cases.h"

namespace quorvel::testing {

/// Checks that `settings` are what the options of `accepted` say, the time-out being
/// `front_end_timeout` where they give none.
inline void expect_settings_of(const AcceptedOptions& accepted, const CaptureSettings& settings,
                               double front_end_timeout) {
  const std::string shown = ::testing::PrintToString(accepted.args);
  EXPECT_EQ(settings.folder, platform::path_from_utf8(accepted.folder)) << shown;
  EXPECT_EQ(settings.series, accepted.series) << shown;
  EXPECT_EQ(settings.timeout, accepted.timeout.value_or(front_end_timeout)) << shown;
  EXPECT_EQ(settings.core_fields, accepted.core_fields) << shown;
  EXPECT_EQ(settings.site, accepted.site) << shown;
  // Without --cookie-file the front end gives the configured cookie itself: none comes from the
  // options.
  const HeaderMap expected = default_headers(
      accepted.cookie_read ? std::optional<std::string>(OptionFiles::cookie) : std::nullopt);
  EXPECT_TRUE(settings.headers == expected) << shown;
}

}  // namespace quorvel::testing

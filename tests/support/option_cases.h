// Options that the command line and the window take alike, since both define them through
// CaptureArgs: each front end's suite runs these cases through its own parsing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace quorvel::testing {

/// A scratch folder holding the files that the cases name.
struct OptionFiles {
  OptionFiles();

  static constexpr const char* cookie = "sid=option-test";

  ScopedTempDir dir;
  std::string folder;           // the scratch folder
  std::string cookies;          // a cookie file holding `cookie`
  std::string two_lines;        // a file of two lines: neither a folder nor a cookie file
  std::string missing;          // a path where nothing is
  std::string request_headers;  // a browser's request headers, their Cookie line `cookie`
  std::string long_cookie;      // a cookie longer than browsers send
#ifndef _WIN32
  std::string pipe;  // a pipe no program writes to, which an open for reading would wait on
  NotAFile pipe_made{pipe, NotAFile::Kind::fifo};
#endif
};

/// A command line a capture can use and the settings it gives.
struct AcceptedOptions {
  std::vector<std::string> args;
  std::string folder;  // as given; empty for the working folder
  std::optional<std::string> series;
  std::optional<double> timeout;  // none: the front end's default
  bool core_fields;
  bool cookie_read;  // the settings send OptionFiles::cookie
  std::string site = "https://book.quorvel.example";
};

/// A command line no capture could use and words that its refusal holds.
struct RefusedOptions {
  std::vector<std::string> args;
  std::string says;
};

std::vector<AcceptedOptions> accepted_options(const OptionFiles& files);
std::vector<RefusedOptions> refused_options(const OptionFiles& files);

}  // namespace quorvel::testing

/*
 * Holds two tables of command-line options, one with the values they should yield and one with the
 * refusals they should meet, and makes the files that the rows name. The tables take their paths
 * from an OptionFiles object, so build that first and keep its folder in place while the rows are
 * in use. Several rows sit right at a limit, so a change to a length here can turn an accepted
 * case into a refused one.
 */
#include "tests/support/option_cases.h"

#include "tests/support/test_text.h"

namespace quorvel::testing {

// The paths are built from dir, which therefore has to be initialised before them. Nothing is
// created here at missing or at pipe; they are only names in the folder.
OptionFiles::OptionFiles()
    : folder(dir.path().string()),
      cookies((dir.path() / "cookie.txt").string()),
      two_lines((dir.path() / "two-lines").string()),
      missing((dir.path() / "missing").string()),
      request_headers((dir.path() / "request-headers").string()),
      long_cookie((dir.path() / "long-cookie").string())
#ifndef _WIN32
      ,
      pipe((dir.path() / "pipe").string())
#endif
{
  write_file(cookies, std::string(cookie) + "\n");
  // Two lines that are not request headers, for the cookie refusal. The same file serves as an
  // output folder that exists but is no folder.
  write_file(two_lines, "sid=1\nsid=2\n");
  // Request headers with CRLF line ends and the cookie in the midst of other fields;
  // accepted_options() expects a cookie from it just as from the plain file.
  write_file(request_headers, "GET /subject/1/ HTTP/2\r\nHost: book.quorvel.example\r\nCookie: " +
                                  std::string(cookie) + "\r\nAccept: text/html\r\n");
  // 4 + 20000 characters and a line feed, well over the 16 KiB (16384 bytes) that the refusal
  // names.
  write_file(long_cookie, "sid=" + std::string(20000, 'x') + "\n");
}

// Each row gives the arguments, then the expected output folder, series, time-out, whether only
// core fields are wanted, whether a cookie is set and, in the last row, the site. An option not
// given is expected as an empty folder or nullopt. The folder keeps its trailing slash and the
// series its line feed, so both are expected just as typed.
std::vector<AcceptedOptions> accepted_options(const OptionFiles& files) {
  return {
      {{}, "", std::nullopt, std::nullopt, false, false},
      {{"-o", files.folder}, files.folder, std::nullopt, std::nullopt, false, false},
      {{"--output-dir", files.folder + "/"},
       files.folder + "/",
       std::nullopt,
       std::nullopt,
       false,
       false},
      {{"-s", "科幻"}, "", "科幻", std::nullopt, false, false},
      // Just fits: 251 bytes and ".ris"; the line feed never reaches the file name.
      {{"-s", std::string(251, 's')}, "", std::string(251, 's'), std::nullopt, false, false},
      {{"-s", std::string(251, 's') + "\n"},
       "",
       std::string(251, 's') + "\n",
       std::nullopt,
       false,
       false},
      {{"--timeout", "0.25", "--core-fields"}, "", std::nullopt, 0.25, true, false},
      // Still taken, and the record is whole as it is without it.
      {{"--timeout", "12.5", "--more-fields"}, "", std::nullopt, 12.5, false, false},
      {{"--more-fields", "--core-fields"}, "", std::nullopt, std::nullopt, true, false},
      {{"--cookie-file", files.cookies}, "", std::nullopt, std::nullopt, false, true},
      {{"--cookie-file", files.request_headers}, "", std::nullopt, std::nullopt, false, true},
      {{"--site", "http://127.0.0.1:8080/mirror/"},
       "",
       std::nullopt,
       std::nullopt,
       false,
       false,
       "http://127.0.0.1:8080/mirror/"},
  };
}

// Each row pairs arguments with text from the refusal, often just a fragment such as "not 5s", so
// it is to be looked for within the message and not compared whole. The limits count the ".ris"
// ending: 252 + 4 = 256 bytes, and 84 characters of 3 bytes each are 252 as well. The 2100 repeats
// of "/." add 4200 bytes, past Linux's path limit of 4096, while still naming the same folder.
// 1e400 is beyond the range of a double.
std::vector<RefusedOptions> refused_options(const OptionFiles& files) {
  return {
      {{"-o", files.missing},
       "--output-dir: the output folder " + files.missing + " does not exist"},
      {{"-o", files.two_lines},
       "--output-dir: the output folder " + files.two_lines + " is not a folder"},
      // A folder there is, named by a path longer than the system takes.
      {{"-o", files.folder + repeated("/.", 2100)}, "cannot be reached: File name too long"},
      {{"-s", "../x"}, "holds a path separator; use -o DIR"},
      {{"-s", ""}, "the series name is empty"},
      {{"-s", "\n"}, "the series name is empty"},
      {{"-s", "a\\b"}, "holds a path separator"},
      {{"--series", "/etc/passwd"}, "holds a path separator"},
      {{"-s", std::string(252, 's')}, "at most 255 bytes, not 256"},
      {{"-s", repeated("书", 84)},
       "at most 255 bytes, not 256"},  // bytes are counted, not characters
      // The refusal names the option as well as the value.
      {{"--timeout", "0"}, "--timeout: the time-out must be a positive number of seconds, not 0"},
      {{"--timeout", "-1"}, "not -1"},
      {{"--timeout", "soon"},
       "--timeout: the time-out must be a positive number of seconds, not soon"},
      {{"--timeout", "5s"}, "not 5s"},
      {{"--timeout", "nan"}, "not nan"},
      {{"--timeout", "inf"}, "not inf"},
      {{"--timeout", "1e400"}, "not 1e400"},
      {{"--cookie-file", files.missing}, "the cookie file " + files.missing + " does not exist"},
      {{"--cookie-file", files.folder}, "it is a folder"},
      {{"--cookie-file", "/dev/zero"}, "it is not a regular file"},
#ifndef _WIN32
      {{"--cookie-file", files.pipe},
       "cannot use the cookie file " + files.pipe + ": it is not a regular file"},
#endif
      {{"--cookie-file", files.two_lines},
       "it holds several lines that are not a browser's request headers"},
      {{"--cookie-file", files.long_cookie}, "the cookie is longer than 16 KiB"},
      {{"--site", "book.quorvel.example"}, "--site: the site must be an http or https address"},
      {{"--site", "ftp://book.quorvel.example"}, "not ftp://book.quorvel.example"},
      {{"--site", "https://book.quorvel.example/#top"}, "--site: the site must be"},
      {{"--site", "9787536692930"}, "--site: the site must be"},
  };
}

}  // namespace quorvel::testing

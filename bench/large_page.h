// A catalogue-sized book page for the benchmarks and the whole-process measures: the test
// fixture's book page with about 150 KB of reviews, comments and script around its own blocks.
#pragma once

#include <string>

namespace quorvel::bench {

/// The page, built once. Its record is the fixture's: title "三体（典藏版）".
const std::string& large_page();

}  // namespace quorvel::bench

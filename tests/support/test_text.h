// Text helpers shared by the test suites: building long inputs and showing bytes in failures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::testing {

/// `piece` written `times` times over.
std::string repeated(std::string_view piece, std::size_t times);

/// `bytes` as hex pairs separated by blanks ("E4 B8 AD"), so that a failing case shows which
/// bytes went wrong.
std::string hex(std::string_view bytes);

}  // namespace quorvel::testing

// A failed capture as a value: what kind of failure it was, the HTTP status when the site gave
// one, and its message. Made where the exception is caught, so that it can cross a thread and a
// front end acts on its kind and status, never on its words.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

enum class FailureKind {
  address,      // no web address and no ISBN: nothing was fetched (AddressError)
  page_status,  // the site answered with a status other than 200 (PageStatusError)
  fetch,        // no answer, or none in time (FetchError)
  parse,        // the page gives no record (ParseError)
  write,        // the record file cannot be written (RecordFileError)
  cookie,       // the login cookie given cannot be used: nothing was fetched (CookieError)
  other,        // another failure the user can act on (an Error)
  internal,     // a fault of the program itself: anything that is no Error
};

struct CaptureFailure {
  FailureKind kind = FailureKind::internal;
  long http_status = 0;  // the site's answer, for page_status; 0 otherwise
  std::string message;   // for the user, in the messages' language, as the failure said it
};

/// The failure the exception being handled stands for; call it only inside a catch block. An
/// Error is its kind and message; anything else is an internal error (internal_error_message).
CaptureFailure current_failure();

/// The words for a failure that is no Error of the program's: "internal error: WHAT; please
/// report it", in the messages' language.
std::string internal_error_message(std::string_view what);

/// Whether saving a fresh login cookie may cure `failure`: the site refused a reader, or the
/// cookie given cannot be used.
bool cookie_may_cure(const CaptureFailure& failure);

}  // namespace quorvel

/*
 * Sorts the exception being handled into a plain value by rethrowing it to a ladder of typed
 * handlers, and judges from that value's kind and status alone whether a fresh cookie may help.
 */
#include "capture/capture_failure.h"

#include <exception>

#include "base/error.h"
#include "capture/capture.h"
#include "fetch/default_headers.h"
#include "fetch/page_fetch.h"
#include "html/parse_error.h"
#include "ris/ris_write.h"
#include "text/translation.h"

namespace quorvel {

CaptureFailure current_failure() {
  try {
    // With no exception being handled, this rethrow calls std::terminate.
    throw;
  } catch (const PageStatusError& e) {
    return {FailureKind::page_status, e.status(), e.what()};
  } catch (const AddressError& e) {
    return {FailureKind::address, 0, e.what()};
  } catch (const FetchError& e) {
    return {FailureKind::fetch, 0, e.what()};
  } catch (const ParseError& e) {
    return {FailureKind::parse, 0, e.what()};
  } catch (const RecordFileError& e) {
    return {FailureKind::write, 0, e.what()};
  } catch (const CookieError& e) {
    return {FailureKind::cookie, 0, e.what()};
  } catch (const Error& e) {
    // Handlers are tried in order, so this one must follow those for PageStatusError and
    // AddressError, which derive from Error and would otherwise end up as other.
    return {FailureKind::other, 0, e.what()};
  } catch (const std::exception& e) {
    return {FailureKind::internal, 0, internal_error_message(e.what())};
  } catch (...) {
    return {FailureKind::internal, 0, translated("unknown error")};
  }
}

std::string internal_error_message(std::string_view what) {
  return message("internal error: {0}; please report it", {what});
}

bool cookie_may_cure(const CaptureFailure& failure) {
  // A page_status of 403 gives true, one of 404 false.
  return failure.kind == FailureKind::cookie ||
         (failure.kind == FailureKind::page_status && refuses_reader(failure.http_status));
}

}  // namespace quorvel

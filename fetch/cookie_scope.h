// Which addresses the user's login cookie may go to: the catalogue's own hosts over https, and
// this computer over either scheme, so that no other address ever sees the login.
#pragma once

#include <string>
#include <string_view>

#include "text/translation.h"

namespace quorvel {

/// The catalogue's domain; its subdomains belong to it too.
inline constexpr std::string_view catalogue_domain = "quorvel.example";

/// Said when an address was fetched without the cookie that is configured.
/// English; translated() where it is said.
inline constexpr const char* cookie_withheld_warning =
    N_("the page was fetched without the login cookie, which goes only to quorvel.example and its "
       "subdomains over https, and to this computer");

/// Whether `host`, as url_parts gives it, names this computer: 127.0.0.0/8, [::1] or localhost.
bool is_loopback_host(std::string_view host);

/// Whether the cookie may be sent to `url`: https to quorvel.example or one of its subdomains, or
/// http or https to a loopback address (127.0.0.0/8, [::1], localhost). The address is read as
/// curl reads it, so "https://quorvel.example@elsewhere/" is elsewhere. False for an address curl
/// cannot read.
bool cookie_may_go_to(const std::string& url);

}  // namespace quorvel

#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace mirla {

// The page the browser shows when it comes back to the client: "Je bent ingelogd" on one centred card.
extern const std::string_view _LOGIN_OK_HTML;

// The loopback server's whole answer to a GET: HTTP/1.0, status 302 with `Location` `base_url`
// + "/ingelogd" when a sign-in code came, else 200; `Content-Type` text/html in UTF-8; no length header,
// as the connection is closed after the body; the body is `_LOGIN_OK_HTML`. Never fails.
std::string signin_answer(bool code_came, std::string_view base_url);

// The answer to a request that is not this sign-in's return: HTTP/1.0 with `status_line` (such as "404
// Not Found") and a short Dutch page that says so. Never fails.
std::string signin_refusal(std::string_view status_line);

}  // namespace mirla

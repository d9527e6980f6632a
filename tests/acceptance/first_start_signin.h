#pragma once
#include <string>
#include <vector>

#include "acceptance/client_run.h"

namespace mirla::accept {

// The account a new user makes on the real service's sign-in page at the client's first start.
inline constexpr const char* NEW_USER_EMAIL = "nieuw@voorbeeld.nl";
inline constexpr const char* NEW_USER_PASSWORD = "lang-genoeg-wachtwoord";

// The client's environment for a first start whose browser makes that account on the service's page.
std::vector<std::string> new_account_env(std::vector<std::string> more = {});

// The first start as a new user goes through it: the welcome, then the account made on the service's
// sign-in page, until the client says it is signed in. Empty then; otherwise what did not come.
std::string first_start_sign_in(const DesktopSession& desktop, const ClientRun& client);

}  // namespace mirla::accept

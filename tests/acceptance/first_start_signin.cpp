#include "acceptance/first_start_signin.h"

#include "acceptance/user_actions.h"

namespace mirla::accept {

using namespace std::chrono_literals;

std::vector<std::string> new_account_env(std::vector<std::string> more) {
    more.push_back(std::string("ACCEPT_SIGNIN_EMAIL=") + NEW_USER_EMAIL);
    more.push_back(std::string("ACCEPT_SIGNIN_PASSWORD=") + NEW_USER_PASSWORD);
    return more;
}

std::string first_start_sign_in(const DesktopSession& desktop, const ClientRun& client) {
    if (!client.wait_log(STARTED_LINE, 20s)) return "the client's start-up line";
    const std::optional<Accessible> start_button = wait_for_welcome(desktop, 15s);
    if (!start_button) return "the welcome dialog with \"Aan de slag\"";
    click(desktop, *start_button);
    // The browser opens the service's page, the account is made there, and the client gets the code.
    if (!client.wait_log(std::string("[OK] ingelogd als ") + NEW_USER_EMAIL, 40s))
        return "the client's line that it is signed in";
    return {};
}

}  // namespace mirla::accept

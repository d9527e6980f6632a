/*
 * Holds the steps around a password check that the sign-in routes share. A right password goes
 * through enter_after_signin, which either opens a session and redirects, or turns aside to the
 * page for choosing an own password. A wrong one is turned into a text and a status by the two
 * refusal functions.
 */
#include "service/http/signin_steps.h"

#include "service/http/browser_session.h"
#include "service/http/form_guard.h"
#include "service/http/http_helpers.h"
#include "service/http/signin_binding.h"
#include "service/pages/signin_pages.h"

namespace mirla::service {

void answer_own_password(RouteContext& context, const httplib::Request& req, httplib::Response& res,
                         int status, OwnPasswordForm form) {
    // The same token goes into the form and the cookie, so it has to be set before both the cookie
    // and the page are made from `form`.
    form.csrf_token = csrf_token_for(req, random_token(system_random()));
    res.set_header("Set-Cookie", csrf_cookie(form.csrf_token, form.action, over_https(context, req)));
    res.set_header("Cache-Control", "no-store");
    answer_html(res, status, own_password_page(form));
}

void answer_password_choice(RouteContext& context, const httplib::Request& req, httplib::Response& res,
                            int status, const std::string& step, const std::string& error) {
    answer_own_password(
        context, req, res, status,
        OwnPasswordForm{"/wachtwoord-kiezen",
                        "stap",
                        step,
                        {},
                        "Kies je eigen wachtwoord",
                        "Je bent ingelogd met een tijdelijk wachtwoord. Kies nu een wachtwoord "
                        "van minstens 8 tekens; het tijdelijke werkt daarna niet meer.",
                        error});
}

std::string refusal_text(const SigninRefused& refused) {
    if (refused.disabled) return "Deze gebruiker is uitgeschakeld. Vraag de beheerder van Mirla om hulp.";
    if (refused.retry_after > 0) return retry_text(refused.retry_after);
    return "E-mailadres of wachtwoord klopt niet.";
}

// Tests in the same order as refusal_text, so that status and text agree: a disabled user gets 403
// even with a wait pending, a `retry_after` of 30 gives 429, and 0 gives 401.
int refusal_status(const SigninRefused& refused) {
    if (refused.disabled) return 403;
    return refused.retry_after > 0 ? 429 : 401;
}

void enter_after_signin(RouteContext& context, const httplib::Request& req, httplib::Response& res,
                        const User& user, const SigninDestination& destination) {
    // Returns before any session cookie is set: a temporary password alone opens no session. The
    // destination is handed to the pending step along with the user.
    if (user.password_temporary)
        return answer_password_choice(context, req, res, 200,
                                      context.accounts.begin_password_choice(user.id, destination));
    res.set_header("Set-Cookie", new_session_cookie(context, req, user.id));
    res.set_header("Cache-Control", "no-store");
    // Without a redirect URI no code is issued. Status 303 makes the browser follow with a GET
    // after the form's POST.
    if (destination.redirect_uri.empty()) return res.set_redirect("/app", 303);
    const SigninBinding binding{destination.state, destination.code_challenge};
    // The code is tied to the user, the redirect URI and the challenge; the state goes only into
    // the redirect.
    const std::string code =
        context.accounts.issue_signin_code(user.id, destination.redirect_uri, binding.code_challenge);
    res.set_redirect(redirect_with_code(destination.redirect_uri, code, binding), 303);
}

}  // namespace mirla::service

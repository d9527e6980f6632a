/*
 * Lets a user choose a password, either as a step within signing in or by accepting an invitation.
 * Both posts take the same path: the form's origin is checked, then the password's length, then
 * the accounts redeem the step or code, and enter_after_signin completes the sign-in. A password
 * of the wrong length brings the form back with its step or code, while a step or code that the
 * accounts refuse ends on a problem page.
 */
#include "service/http/browser_session.h"
#include "service/http/form_guard.h"
#include "service/http/http_helpers.h"
#include "service/http/redirect_rule.h"
#include "service/http/route_context.h"
#include "service/http/signin_steps.h"
#include "service/pages/signin_pages.h"

namespace mirla::service {
namespace {

// Both bounds are inclusive: sizes 8 and 1024 pass, 7 and 1025 do not.
constexpr std::size_t MIN_PASSWORD = 8, MAX_PASSWORD = 1024;
constexpr const char* SHORT_PASSWORD = "Kies een wachtwoord van minstens 8 tekens.";

bool usable_password(const std::string& password) {
    return password.size() >= MIN_PASSWORD && password.size() <= MAX_PASSWORD;
}

void answer_foreign_form(httplib::Response& res) {
    answer_html(res, 403,
                problem_page("Formulier geweigerd",
                             "Dit formulier kwam niet van een pagina van Mirla. Open de pagina opnieuw en "
                             "probeer het nog eens."));
}

// The length is checked before the step goes to choose_password, so a refused password never
// reaches the accounts and the same step returns with the form.
void post_password_choice(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    if (!form_from_this_service(req)) return answer_foreign_form(res);
    // A missing field reads as an empty string, so a post without a password fails the length
    // check and gets a 400.
    const std::string step = req.get_param_value("stap"), password = req.get_param_value("wachtwoord");
    if (!usable_password(password))
        return answer_password_choice(context, req, res, 400, step, SHORT_PASSWORD);
    const auto chosen = context.accounts.choose_password(step, password);
    if (!chosen)
        return answer_html(res, 400,
                           problem_page("Stap verlopen",
                                        "Deze stap is verlopen of al gebruikt. Log opnieuw in met je "
                                        "wachtwoord."));
    // These names refer into `chosen`, which has to stay alive until the sign-in is done.
    const auto& [user, destination] = *chosen;
    // Stored by this service itself, but checked as any address a code is sent to.
    if (!destination.redirect_uri.empty() && !allowed_redirect_uri(destination.redirect_uri))
        return answer_html(res, 400, problem_page("Onbekend terugkeeradres", "Log opnieuw in vanuit Mirla."));
    context.log("eigen wachtwoord gekozen (gebruiker " + std::to_string(user.id) + ")");
    enter_after_signin(context, req, res, user, destination);
}

// Serves the opened link (200, no error) as well as a refused post (400 with the reason). The code
// goes back into the form, so that the next post can present it again.
void answer_invitation(RouteContext& context, const httplib::Request& req, httplib::Response& res, int status,
                       const std::string& code, const std::string& error = {}) {
    answer_own_password(
        context, req, res, status,
        OwnPasswordForm{"/uitnodiging",
                        "code",
                        code,
                        {},
                        "Welkom bij Mirla",
                        "Je bent uitgenodigd voor Mirla. Kies het wachtwoord waarmee je voortaan "
                        "inlogt, minstens 8 tekens.",
                        error});
}

// Covers each code the accounts do not accept, without telling which reason applied.
void answer_used_invitation(httplib::Response& res) {
    answer_html(
        res, 400,
        problem_page("Uitnodiging ongeldig",
                     "Deze uitnodiging is verlopen of al gebruikt. Vraag de beheerder van Mirla om een "
                     "nieuwe."));
}

void post_invitation(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    if (!form_from_this_service(req)) return answer_foreign_form(res);
    const std::string code = req.get_param_value("code"), password = req.get_param_value("wachtwoord");
    if (!usable_password(password)) return answer_invitation(context, req, res, 400, code, SHORT_PASSWORD);
    // The check made when the page was opened reserves nothing: the invitation may have been used
    // or have expired since, so this result decides.
    const auto user = context.accounts.accept_invitation(code, password);
    if (!user) return answer_used_invitation(res);
    context.log("uitnodiging aangenomen (gebruiker " + std::to_string(user->id) + ")");
    // The invitation form carries no return address, hence the empty destination.
    enter_after_signin(context, req, res, *user, {});
}

}  // namespace

// The handlers hold `context` by reference, so it must outlive the router.
void add_own_password_routes(Router& server, RouteContext& context) {
    server.Post("/wachtwoord-kiezen", [&](const httplib::Request& req, httplib::Response& res) {
        post_password_choice(context, req, res);
    });
    server.Get("/uitnodiging", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string code = req.get_param_value("code");
        // Checked before the form is shown, so that nobody thinks up a password for a dead link.
        if (!context.accounts.invitation_open(code)) return answer_used_invitation(res);
        answer_invitation(context, req, res, 200, code);
    });
    server.Post("/uitnodiging", [&](const httplib::Request& req, httplib::Response& res) {
        post_invitation(context, req, res);
    });
}

}  // namespace mirla::service

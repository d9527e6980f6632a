/*
 * Serves the sign-in page and handles its post, which creates the first account while there are no
 * users and signs in an existing one after that. GET and POST both check the return address and
 * the binding (state and code challenge) before they show a form or touch an account. These values
 * travel through the form and come back with the post, where they become the destination given to
 * enter_after_signin. A failed attempt ends in answer_form, which shows the form again with the
 * error.
 */
#include <variant>

#include "service/accounts/password_hash.h"
#include "service/http/form_guard.h"
#include "service/http/http_helpers.h"
#include "service/http/redirect_rule.h"
#include "service/http/route_context.h"
#include "service/http/signin_binding.h"
#include "service/http/signin_steps.h"
#include "service/pages/signin_pages.h"

namespace mirla::service {
namespace {

constexpr std::size_t MIN_PASSWORD = 8, MAX_PASSWORD = 1024;

void answer_bad_redirect(httplib::Response& res) {
    answer_html(
        res, 400,
        problem_page("Onbekend terugkeeradres",
                     "Deze inlogpagina kan alleen terugkeren naar Mirla op deze computer. Start het inloggen "
                     "opnieuw vanuit het menu van Mirla."));
}

void answer_bad_binding(httplib::Response& res) {
    answer_html(
        res, 400,
        problem_page("Ongeldige inlogaanvraag",
                     "Deze inlogaanvraag kwam niet in orde van Mirla. Start het inloggen opnieuw vanuit "
                     "het menu van Mirla."));
}

// Takes the form by value and fills in what depends on the moment: whether this is the first
// account, whether a setup code is needed, and the token. Callers leave those fields empty.
void answer_form(RouteContext& context, const httplib::Request& req, httplib::Response& res, int status,
                 LoginForm form) {
    form.first_account = !context.accounts.has_users();
    // Asks whether an empty code would be accepted; if so, the page need not ask for one.
    form.needs_setup_code = !context.accounts.setup_code_accepts({});
    form.csrf_token = csrf_token_for(req, random_token(system_random()));
    // The page and the cookie must carry the same token, so both are set here, from one value.
    res.set_header("Set-Cookie", csrf_cookie(form.csrf_token, "/login", over_https(context, req)));
    answer_html(res, status, login_page(form));
}

// The order matters: origin, return address and binding are settled first, since the form shown
// after a later mistake repeats the address and binding.
void post_login(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    if (!form_from_this_service(req))
        return answer_html(
            res, 403,
            problem_page("Formulier geweigerd",
                         "Dit formulier kwam niet van de inlogpagina van Mirla. Open de inlogpagina "
                         "opnieuw vanuit het menu van Mirla."));
    const std::string redirect_uri = req.get_param_value("redirect_uri");
    // Checked again although GET did so too: the posted field is whatever the client sent.
    if (!allowed_redirect_uri(redirect_uri)) return answer_bad_redirect(res);
    const auto binding = signin_binding(req);
    if (!binding) return answer_bad_binding(res);
    const std::string email = req.get_param_value("email");
    const std::string password = req.get_param_value("password");
    const std::string setup_code = req.get_param_value("instelcode");
    // What a retry shows: the address, the binding and the email as typed, but not the password.
    // The error is set further on, the remaining fields by answer_form.
    LoginForm again{false, false, redirect_uri, {}, email, {}, binding->state, binding->code_challenge};
    const SigninDestination destination{redirect_uri, binding->state, binding->code_challenge};

    // The first failing check supplies the message, so a short password is reported before a wrong
    // setup code. No account is created until all four pass.
    if (!context.accounts.has_users()) {
        if (!usable_email(email))
            again.error = "Vul een geldig e-mailadres in.";
        else if (password.size() < MIN_PASSWORD || password.size() > MAX_PASSWORD)
            again.error = "Kies een wachtwoord van minstens 8 tekens.";
        else if (password != req.get_param_value("password2"))
            again.error = "De twee wachtwoorden verschillen.";
        else if (!context.accounts.setup_code_accepts(setup_code))
            again.error = "De instelcode klopt niet. Je vindt hem in het logboek van de Mirla-dienst.";
        if (!again.error.empty()) return answer_form(context, req, res, 400, again);
        // Another request may have created the first account since has_users was asked; then there
        // is no user here. The answer is a 409, and answer_form asks again and shows the ordinary
        // sign-in form.
        const auto user = context.accounts.create_first_user(email, password, setup_code);
        if (!user) {
            again.error = "Er bestaat al een account. Log in met dat account.";
            return answer_form(context, req, res, 409, again);
        }
        context.log("account aangemaakt (gebruiker " + std::to_string(user->id) + ")");
        return enter_after_signin(context, req, res, *user, destination);
    }

    // An overlong password never reaches sign_in. The lower bound is not applied here; a short
    // password is simply tried.
    if (password.size() > MAX_PASSWORD) {
        again.error = "E-mailadres of wachtwoord klopt niet.";
        return answer_form(context, req, res, 401, again);
    }
    // The outcome holds either the user or the refusal, and `user` points into it. The client's
    // address goes along with the attempt.
    const auto outcome = context.accounts.sign_in(email, password, req.remote_addr);
    if (const auto* user = std::get_if<User>(&outcome))
        return enter_after_signin(context, req, res, *user, destination);
    const auto& refused = std::get<SigninRefused>(outcome);
    again.error = refusal_text(refused);
    // Sent only when the refusal names a wait; zero means there is none to announce.
    if (refused.retry_after > 0) res.set_header("Retry-After", std::to_string(refused.retry_after));
    answer_form(context, req, res, refusal_status(refused), again);
}

}  // namespace

// The handlers that use `context` hold it by reference, so it must outlive the router.
void add_page_routes(Router& server, RouteContext& context) {
    server.Get("/login", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string redirect_uri = req.get_param_value("redirect_uri");
        if (!allowed_redirect_uri(redirect_uri)) return answer_bad_redirect(res);
        const auto binding = signin_binding(req);
        if (!binding) return answer_bad_binding(res);
        answer_form(
            context, req, res, 200,
            LoginForm{false, false, redirect_uri, {}, {}, {}, binding->state, binding->code_challenge});
    });
    server.Post("/login",
                [&](const httplib::Request& req, httplib::Response& res) { post_login(context, req, res); });
    server.Get("/ingelogd", [](const httplib::Request&, httplib::Response& res) {
        answer_html(res, 200, signed_in_page());
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/app", 302); });
}

}  // namespace mirla::service

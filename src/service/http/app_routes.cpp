#include <algorithm>
#include <map>
#include <variant>

#include "service/http/browser_session.h"
#include "service/http/form_guard.h"
#include "service/http/http_helpers.h"
#include "service/http/route_context.h"
#include "service/pages/app_page.h"
#include "service/pages/signin_pages.h"
#include "service/words/fold_case.h"
#include "service/words/word_list.h"

namespace mirla::service {
namespace {

// Our own files only, no inline code, no framing: what the pages show cannot be turned into a script.
constexpr const char* APP_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
// A word or variant as the form sends it, in bytes (the form itself allows 100 characters).
constexpr std::size_t MAX_WORD_BYTES = 400, MAX_VARIANTS_BYTES = 4000, MAX_PASSWORD_BYTES = 1024;
constexpr std::size_t MIN_PASSWORD = 8;

// What the page says after a change, by the key in the redirect: never text a user typed.
const std::map<std::string, Notice>& notices() {
    static const std::map<std::string, Notice> table = {
        {"toegevoegd", {"Het woord staat in je woordenlijst. Het werkt bij het volgende dicteren."}},
        {"bijgewerkt", {"Je woordenlijst is bijgewerkt. Het werkt bij het volgende dicteren."}},
        {"verwijderd", {"Het woord is uit je woordenlijst verwijderd."}},
        {"onthouden", {"Onthouden: Mirla schrijft het de volgende keer goed."}},
        {"genegeerd", {"De vraag is weggehaald; er is niets onthouden."}},
        {"wachtwoord", {"Je wachtwoord is gewijzigd."}},
        {"uitgelogd", {"Je bent in deze browser uitgelogd."}},
        {"overal-uitgelogd",
         {"Je bent overal uitgelogd. Mirla op je computer vraagt je opnieuw in te loggen."}},
        {"leeg", {"Vul een woord in.", true}},
        {"te-lang", {"Dat is te lang voor een woord of variant.", true}},
        {"bestaat", {"Er staat al een woord met die schrijfwijze in je woordenlijst.", true}},
        {"onbekend", {"Dat woord staat niet meer in je woordenlijst.", true}},
        {"vraag-weg", {"Die vraag is al beantwoord.", true}},
        {"wachtwoord-fout", {"Je huidige wachtwoord klopt niet.", true}},
        {"wachtwoord-wacht", {"Te veel mislukte pogingen. Probeer het over een paar minuten opnieuw.", true}},
        {"wachtwoord-kort", {"Kies een nieuw wachtwoord van minstens 8 tekens.", true}},
        {"wachtwoord-anders", {"De twee nieuwe wachtwoorden verschillen.", true}},
        {"verlopen", {"Je sessie is verlopen. Log opnieuw in.", true}},
        {"code-ongeldig", {"Deze inloglink is verlopen of al gebruikt. Log hieronder in.", true}},
    };
    return table;
}

Notice notice_of(const httplib::Request& req) {
    const auto it = notices().find(req.get_param_value("m"));
    return it == notices().end() ? Notice{} : it->second;
}

std::string trimmed_param(const httplib::Request& req, const char* name) {
    const std::string v = req.get_param_value(name);
    const auto b = v.find_first_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : v.substr(b, v.find_last_not_of(" \t\r\n") - b + 1);
}

struct Browser {
    User user;
    std::string session;
};

std::optional<Browser> signed_in(RouteContext& context, const httplib::Request& req) {
    std::string session = browser_session(req);
    auto user = context.accounts.session_user(session);
    if (!user) return std::nullopt;
    return Browser{std::move(*user), std::move(session)};
}

void answer_signin(RouteContext& context, const httplib::Request& req, httplib::Response& res, int status,
                   AppSignin form) {
    form.has_account = context.accounts.has_users();
    form.csrf_token = csrf_token_for(req, random_token(system_random()));
    res.set_header("Set-Cookie", csrf_cookie(form.csrf_token, "/app"));
    answer_html(res, status, app_signin_page(form), APP_POLICY);
}

void get_app(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (req.has_param("code")) {
        // The code leaves the address bar at once; the browser keeps the fragment across the redirect.
        const auto user_id = context.accounts.take_handoff_code(req.get_param_value("code"));
        if (user_id)
            res.set_header("Set-Cookie", session_cookie(context.accounts.open_session(*user_id),
                                                        context.accounts.lifetimes().session));
        return res.set_redirect(user_id ? "/app" : "/app?m=code-ongeldig", 303);
    }
    const auto browser = signed_in(context, req);
    if (!browser) return answer_signin(context, req, res, 200, AppSignin{true, {}, {}, notice_of(req)});
    AppView view{browser->user.email, session_form_token(browser->session), notice_of(req),
                 context.storage.words(browser->user.id), context.storage.questions(browser->user.id)};
    answer_html(res, 200, app_page(view), APP_POLICY);
}

void post_signin(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    if (!form_from_this_service(req))
        return answer_html(
            res, 403,
            problem_page("Formulier geweigerd",
                         "Dit formulier kwam niet van een pagina van Mirla. Open de pagina opnieuw "
                         "vanuit het menu van Mirla."));
    const std::string email = trimmed_param(req, "email");
    const std::string password = req.get_param_value("password");
    AppSignin again{true, email.size() <= 254 ? email : std::string(), {}, {}};
    if (password.size() > MAX_PASSWORD_BYTES || email.size() > 254) {
        again.notice = {"E-mailadres of wachtwoord klopt niet.", true};
        return answer_signin(context, req, res, 401, again);
    }
    const auto outcome = context.accounts.sign_in(email, password, req.remote_addr);
    if (const auto* user = std::get_if<User>(&outcome)) {
        res.set_header("Set-Cookie", session_cookie(context.accounts.open_session(user->id),
                                                    context.accounts.lifetimes().session));
        res.set_header("Cache-Control", "no-store");
        return res.set_redirect("/app", 303);
    }
    const auto& refused = std::get<SigninRefused>(outcome);
    again.notice = {
        refused.retry_after > 0 ? retry_text(refused.retry_after) : "E-mailadres of wachtwoord klopt niet.",
        true};
    if (refused.retry_after > 0) res.set_header("Retry-After", std::to_string(refused.retry_after));
    answer_signin(context, req, res, refused.retry_after > 0 ? 429 : 401, again);
}

// A change on behalf of the signed-in browser; gives where to go next, as "notice-key#section".
using Change = std::string (*)(RouteContext&, const Browser&, const httplib::Request&, httplib::Response&);

void post_change(RouteContext& context, const httplib::Request& req, httplib::Response& res, Change change) {
    res.set_header("Cache-Control", "no-store");
    const bool ours = sent_from_this_service(req);
    const auto browser = ours ? signed_in(context, req) : std::nullopt;
    if (ours && !browser) return res.set_redirect("/app?m=verlopen", 303);
    if (!browser || !form_of_session(req, browser->session)) {
        context.log("[!] " + req.path + " geweigerd: formulier zonder geldig anti-vervalsingsteken");
        return answer_html(
            res, 403,
            problem_page("Formulier geweigerd",
                         "Dit formulier kwam niet van een pagina van Mirla, of de pagina was te oud. "
                         "Open de pagina opnieuw en probeer het nog eens."),
            APP_POLICY);
    }
    res.set_redirect("/app?m=" + change(context, *browser, req, res), 303);
}

std::optional<WordEntry> entry_named(RouteContext& context, const Browser& b, const std::string& canonical) {
    const std::string key = canonical_key(canonical);
    for (auto& entry : context.storage.words(b.user.id))
        if (canonical_key(entry.canonical) == key) return entry;
    return std::nullopt;
}

std::string add_entry(RouteContext& context, const Browser& b, const httplib::Request& req,
                      httplib::Response&) {
    const std::string canonical = trimmed_param(req, "canonical");
    const std::string variants = req.get_param_value("variants");
    if (canonical.empty()) return "leeg#woorden";
    const auto forms = split_variants(variants);
    if (canonical.size() > MAX_WORD_BYTES || variants.size() > MAX_VARIANTS_BYTES ||
        std::any_of(forms.begin(), forms.end(),
                    [](const std::string& f) { return f.size() > MAX_WORD_BYTES; }))
        return "te-lang#woorden";
    const WordSave saved = save_word_entry(context.storage, b.user.id, WordEntry{canonical, forms});
    return saved == WordSave::created ? "toegevoegd#woorden" : "bijgewerkt#woorden";
}

std::string add_variant(RouteContext& context, const Browser& b, const httplib::Request& req,
                        httplib::Response&) {
    const std::string variant = trimmed_param(req, "variant");
    if (variant.empty()) return "leeg#woorden";
    if (variant.size() > MAX_WORD_BYTES) return "te-lang#woorden";
    const auto entry = entry_named(context, b, req.get_param_value("canonical"));
    if (!entry) return "onbekend#woorden";
    save_word_entry(context.storage, b.user.id, WordEntry{entry->canonical, {variant}});
    return "bijgewerkt#woorden";
}

std::string remove_variant(RouteContext& context, const Browser& b, const httplib::Request& req,
                           httplib::Response&) {
    auto entry = entry_named(context, b, req.get_param_value("canonical"));
    if (!entry) return "onbekend#woorden";
    const std::string gone = fold_case(req.get_param_value("variant"));
    std::erase_if(entry->variants, [&](const std::string& v) { return fold_case(v) == gone; });
    const std::string key = canonical_key(entry->canonical);
    return context.storage.replace_word(b.user.id, key, key, *entry) == WordEdit::replaced
               ? "bijgewerkt#woorden"
               : "onbekend#woorden";
}

std::string rename_entry(RouteContext& context, const Browser& b, const httplib::Request& req,
                         httplib::Response&) {
    const std::string name = trimmed_param(req, "nieuw");
    if (name.empty()) return "leeg#woorden";
    if (name.size() > MAX_WORD_BYTES) return "te-lang#woorden";
    const auto entry = entry_named(context, b, req.get_param_value("canonical"));
    if (!entry) return "onbekend#woorden";
    // A variant that now equals the new name would only replace the word by itself.
    const WordEntry renamed = merge_entry(std::nullopt, WordEntry{name, entry->variants});
    switch (context.storage.replace_word(b.user.id, canonical_key(entry->canonical), canonical_key(name),
                                         renamed)) {
        case WordEdit::replaced:
            return "bijgewerkt#woorden";
        case WordEdit::taken:
            return "bestaat#woorden";
        case WordEdit::missing:
            break;
    }
    return "onbekend#woorden";
}

std::string delete_entry(RouteContext& context, const Browser& b, const httplib::Request& req,
                         httplib::Response&) {
    return context.storage.delete_word(b.user.id, canonical_key(req.get_param_value("canonical")))
               ? "verwijderd#woorden"
               : "onbekend#woorden";
}

std::optional<VocabQuestion> take_question(RouteContext& context, const Browser& b,
                                           const httplib::Request& req) {
    const std::string id = req.get_param_value("id");
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return context.storage.take_question(b.user.id, std::stoll(id));
}

std::string accept_question(RouteContext& context, const Browser& b, const httplib::Request& req,
                            httplib::Response&) {
    const auto q = take_question(context, b, req);
    if (!q) return "vraag-weg#woorden";
    save_word_entry(context.storage, b.user.id, WordEntry{q->canonical, {q->misheard}});
    return "onthouden#woorden";
}

std::string dismiss_question(RouteContext& context, const Browser& b, const httplib::Request& req,
                             httplib::Response&) {
    return take_question(context, b, req) ? "genegeerd#woorden" : "vraag-weg#woorden";
}

std::string change_password(RouteContext& context, const Browser& b, const httplib::Request& req,
                            httplib::Response&) {
    const std::string old_password = req.get_param_value("oud"), fresh = req.get_param_value("nieuw");
    if (fresh.size() < MIN_PASSWORD || fresh.size() > MAX_PASSWORD_BYTES)
        return "wachtwoord-kort#instellingen";
    if (fresh != req.get_param_value("nieuw2")) return "wachtwoord-anders#instellingen";
    if (old_password.size() > MAX_PASSWORD_BYTES) return "wachtwoord-fout#instellingen";
    const auto refused = context.accounts.change_password(b.user, old_password, fresh, req.remote_addr);
    if (!refused) {
        context.log("wachtwoord gewijzigd (gebruiker " + std::to_string(b.user.id) + ")");
        return "wachtwoord#instellingen";
    }
    return refused->retry_after > 0 ? "wachtwoord-wacht#instellingen" : "wachtwoord-fout#instellingen";
}

std::string sign_out(RouteContext& context, const Browser& b, const httplib::Request&,
                     httplib::Response& res) {
    context.accounts.end_session(b.session);
    res.set_header("Set-Cookie", ended_session_cookie());
    return "uitgelogd";
}

std::string sign_out_everywhere(RouteContext& context, const Browser& b, const httplib::Request&,
                                httplib::Response& res) {
    context.accounts.sign_out_everywhere(b.user.id);
    context.log("overal uitgelogd (gebruiker " + std::to_string(b.user.id) + ")");
    res.set_header("Set-Cookie", ended_session_cookie());
    return "overal-uitgelogd";
}

void answer_asset(httplib::Response& res, const std::string& body, const char* type) {
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(body, type);
}

}  // namespace

void add_app_routes(Router& server, RouteContext& context) {
    server.Get("/app",
               [&](const httplib::Request& req, httplib::Response& res) { get_app(context, req, res); });
    server.Post("/app/login",
                [&](const httplib::Request& req, httplib::Response& res) { post_signin(context, req, res); });
    server.Get("/app/app.css", [](const httplib::Request&, httplib::Response& res) {
        answer_asset(res, app_style(), "text/css; charset=utf-8");
    });
    server.Get("/app/app.js", [](const httplib::Request&, httplib::Response& res) {
        answer_asset(res, std::string(app_script()), "text/javascript; charset=utf-8");
    });
    const std::pair<const char*, Change> changes[] = {
        {"/app/woorden/toevoegen", add_entry},
        {"/app/woorden/variant-toevoegen", add_variant},
        {"/app/woorden/variant-verwijderen", remove_variant},
        {"/app/woorden/hernoemen", rename_entry},
        {"/app/woorden/verwijderen", delete_entry},
        {"/app/vragen/onthouden", accept_question},
        {"/app/vragen/negeren", dismiss_question},
        {"/app/instellingen/wachtwoord", change_password},
        {"/app/uitloggen", sign_out},
        {"/app/overal-uitloggen", sign_out_everywhere},
    };
    for (const auto& route : changes)
        server.Post(route.first,
                    [&context, change = route.second](const httplib::Request& req, httplib::Response& res) {
                        post_change(context, req, res, change);
                    });
}

}  // namespace mirla::service

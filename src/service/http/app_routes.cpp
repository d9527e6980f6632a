/*
 * Serves the web app: one address that shows either the sign-in form or the signed-in view, and
 * the form posts that change words, questions, password, sessions and team users. Changes share
 * one path: add_app_routes binds an address to a function, post_change checks the request and runs
 * it, and the function returns a notice key. The key travels in a cookie with a redirect, and
 * get_app turns it into text on the next load. Apart from the constant notice table, nothing is
 * kept here between requests; the rest lives in storage, accounts and cookies.
 */
#include <map>
#include <variant>

#include "service/http/app_change.h"
#include "service/http/browser_session.h"
#include "service/http/flash_notice.h"
#include "service/http/form_guard.h"
#include "service/http/http_helpers.h"
#include "service/http/route_context.h"
#include "service/http/signin_steps.h"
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
// Both password forms test this limit before they call the accounts, so a longer text is never
// hashed.
constexpr std::size_t MAX_PASSWORD_BYTES = 1024;
constexpr std::size_t MIN_PASSWORD = 8;

// What the page says after a change, by the key the change gives, and the section it belongs to: never
// text a user typed. A notice without a section stands above the sign-in form.
const std::map<std::string, Notice>& notices() {
    // Built once, on first use, and constant afterwards, so requests can read it side by side. The
    // boolean marks an error; a row that leaves out the section gets an empty one.
    static const std::map<std::string, Notice> table = {
        {"toegevoegd",
         {"Het woord staat in je woordenlijst. Het werkt bij het volgende dicteren.", false, "woorden"}},
        {"bijgewerkt",
         {"Je woordenlijst is bijgewerkt. Het werkt bij het volgende dicteren.", false, "woorden"}},
        {"verwijderd", {"Het woord is uit je woordenlijst verwijderd.", false, "woorden"}},
        {"onthouden", {"Onthouden: Mirla schrijft het de volgende keer goed.", false, "woorden"}},
        {"genegeerd", {"De vraag is weggehaald; er is niets onthouden.", false, "woorden"}},
        {"wachtwoord", {"Je wachtwoord is gewijzigd.", false, "instellingen"}},
        {"uitgelogd", {"Je bent in deze browser uitgelogd."}},
        {"overal-uitgelogd",
         {"Je bent overal uitgelogd. Mirla op je computer vraagt je opnieuw in te loggen."}},
        {"leeg", {"Vul een woord in.", true, "woorden"}},
        {"te-lang", {"Dat is te lang voor een woord of variant.", true, "woorden"}},
        {"bestaat", {"Er staat al een woord met die schrijfwijze in je woordenlijst.", true, "woorden"}},
        {"onbekend", {"Dat woord staat niet meer in je woordenlijst.", true, "woorden"}},
        {"vraag-weg", {"Die vraag is al beantwoord.", true, "woorden"}},
        {"wachtwoord-fout", {"Je huidige wachtwoord klopt niet.", true, "instellingen"}},
        {"wachtwoord-wacht",
         {"Te veel mislukte pogingen. Probeer het over een paar minuten opnieuw.", true, "instellingen"}},
        {"wachtwoord-kort", {"Kies een nieuw wachtwoord van minstens 8 tekens.", true, "instellingen"}},
        {"wachtwoord-anders", {"De twee nieuwe wachtwoorden verschillen.", true, "instellingen"}},
        {"verlopen", {"Je sessie is verlopen. Log opnieuw in.", true}},
        {"code-ongeldig", {"Deze inloglink is verlopen of al gebruikt. Log hieronder in.", true}},
        {"gebruiker-toegevoegd",
         {"Gebruiker toegevoegd. Geef het tijdelijke wachtwoord door; het staat hier maar één keer.", false,
          "instellingen"}},
        {"gebruiker-uitgenodigd",
         {"Gebruiker toegevoegd. Stuur de uitnodigingslink door; hij werkt één keer en 7 dagen lang.", false,
          "instellingen"}},
        {"gebruiker-wijze", {"Kies een tijdelijk wachtwoord of een uitnodiging.", true, "instellingen"}},
        {"gebruiker-email", {"Vul een geldig e-mailadres in.", true, "instellingen"}},
        {"gebruiker-bestaat", {"Er is al een gebruiker met dit e-mailadres.", true, "instellingen"}},
        {"gebruiker-onbekend", {"Die gebruiker bestaat niet.", true, "instellingen"}},
        {"uitgeschakeld", {"De gebruiker is uitgeschakeld en overal uitgelogd.", false, "instellingen"}},
        {"ingeschakeld", {"De gebruiker is weer ingeschakeld.", false, "instellingen"}},
        {"zelf-uitschakelen", {"Je kunt jezelf niet uitschakelen.", true, "instellingen"}},
    };
    return table;
}

// The key can come back from the browser in a cookie, so an unknown one is expected: it gives an
// empty notice instead of an error.
Notice notice_named(const std::string& key) {
    const auto it = notices().find(key);
    return it == notices().end() ? Notice{} : it->second;
}

// The redirect after a change or a refused step: the notice travels in its cookie, the address names only
// the section where the notice stands.
void redirect_with_notice(httplib::Response& res, const std::string& key) {
    set_flash_notice(res, key);
    const Notice notice = notice_named(key);
    // A 303 makes the browser fetch the page with GET, so reloading it does not post the form
    // again. With section "woorden" the target is "/app#woorden"; without a section it is plain
    // "/app".
    res.set_redirect(notice.section.empty() ? "/app" : "/app#" + notice.section, 303);
}

// Strips blanks, tabs and line ends at both ends and keeps those inside. For " abc " the first
// kept index is 1 and the last 3, so substr takes 3 - 1 + 1 = 3 characters. A missing or blank
// field gives an empty text, which callers test with empty().
std::string trimmed_param(const httplib::Request& req, const char* name) {
    const std::string v = req.get_param_value(name);
    const auto b = v.find_first_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : v.substr(b, v.find_last_not_of(" \t\r\n") - b + 1);
}

// Looks up the user behind the session cookie. The credential stays with the user in the result,
// because the form token is derived from it and signing out needs it to end the right session.
std::optional<Browser> signed_in(RouteContext& context, const httplib::Request& req) {
    std::string session = browser_session(req, over_https(context, req));
    auto user = context.accounts.session_user(session);
    if (!user) return std::nullopt;
    return Browser{std::move(*user), std::move(session)};
}

// Takes the form by value and fills in what each showing needs, so callers set only the e-mail
// address and the notice. It serves the first visit as well as a refused attempt, with the status
// the caller chose.
void answer_signin(RouteContext& context, const httplib::Request& req, httplib::Response& res, int status,
                   AppSignin form) {
    form.has_account = context.accounts.has_users();
    form.csrf_token = csrf_token_for(req, random_token(system_random()));
    // The form and the cookie must carry the same token; sending one without the other would leave
    // the next post nothing to match.
    res.set_header("Set-Cookie", csrf_cookie(form.csrf_token, "/app", over_https(context, req)));
    answer_html(res, status, app_signin_page(form), APP_POLICY);
}

// Adds what only an administrator may see to a view that is otherwise complete. The caller checks
// is_admin first; this function does not check it again.
void add_team_view(RouteContext& context, const httplib::Request& req, httplib::Response& res,
                   const Browser& browser, AppView& view) {
    view.is_admin = true;
    view.user_id = browser.user.id;
    view.users = context.accounts.users();
    const bool https = over_https(context, req);
    // Holds a secret made by an earlier change, such as a temporary password, for this one
    // showing. On most loads there is none, and the view then shows just the list of users.
    const auto revealed = take_revealed(req, res, https);
    if (!revealed) return;
    if (revealed->kind == Revealed::temporary_password) view.temporary_password = revealed->secret;
    // The host the administrator reached the service by, which the host rule admitted, is the one the
    // invited person reaches it by as well.
    else
        view.invitation_link = std::string(https ? "https://" : "http://") + req.get_header_value("Host") +
                               "/uitnodiging?code=" + revealed->secret;
}

// Handles three cases in order: a one-time code in the address, a browser without a session, and a
// signed-in browser. The code goes first, so it is redeemed even when the browser already has a
// session. The no-store header is set before the branches and so covers all of them.
void get_app(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (req.has_param("code")) {
        // The code leaves the address bar at once; the browser keeps the fragment across the redirect.
        const auto user_id = context.accounts.take_handoff_code(req.get_param_value("code"));
        // The new session starts with this redirect; the request that follows it carries the
        // cookie and gets the page.
        if (user_id) res.set_header("Set-Cookie", new_session_cookie(context, req, *user_id));
        if (!user_id) return redirect_with_notice(res, "code-ongeldig");
        return res.set_redirect("/app", 303);
    }
    // Taken before the session is looked up, because both outcomes show it: after signing out it
    // stands above the sign-in form, after a change inside the app.
    const Notice notice = notice_named(take_flash_notice(req, res));
    const auto browser = signed_in(context, req);
    if (!browser) return answer_signin(context, req, res, 200, AppSignin{true, {}, {}, notice});
    // The form token is derived from the session, so the forms on this page pass post_change only
    // while the browser still sends that same session.
    AppView view{browser->user.email, session_form_token(browser->session), notice,
                 context.storage.words(browser->user.id), context.storage.questions(browser->user.id)};
    if (browser->user.is_admin) add_team_view(context, req, res, *browser, view);
    answer_html(res, 200, app_page(view), APP_POLICY);
}

// Signs a browser in by e-mail address and password. Unlike the changes it has no session to check
// a form token against, so it relies on form_from_this_service. A refusal shows the form again
// directly, without a redirect, which keeps the typed address in place.
void post_signin(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    if (!form_from_this_service(req))
        return answer_html(
            res, 403,
            problem_page("Formulier geweigerd",
                         "Dit formulier kwam niet van een pagina van Mirla. Open de pagina opnieuw "
                         "vanuit het menu van Mirla."));
    const std::string email = trimmed_param(req, "email");
    // Not trimmed, unlike the address: blanks at either end are part of a password.
    const std::string password = req.get_param_value("password");
    // An address over 254 bytes is not echoed into the form.
    AppSignin again{true, email.size() <= 254 ? email : std::string(), {}, {}};
    if (password.size() > MAX_PASSWORD_BYTES || email.size() > 254) {
        // Same words as for a wrong password, and the accounts are not asked at all.
        again.notice = {"E-mailadres of wachtwoord klopt niet.", true};
        return answer_signin(context, req, res, 401, again);
    }
    const auto outcome = context.accounts.sign_in(email, password, req.remote_addr);
    if (const auto* user = std::get_if<User>(&outcome))
        return enter_after_signin(context, req, res, *user, {});
    // Reached only when the outcome holds no User; std::get would throw if it held anything but a
    // refusal.
    const auto& refused = std::get<SigninRefused>(outcome);
    again.notice = {refusal_text(refused), true};
    // Zero means there is no waiting time, and the header is then left out.
    if (refused.retry_after > 0) res.set_header("Retry-After", std::to_string(refused.retry_after));
    answer_signin(context, req, res, refusal_status(refused), again);
}

// The gate before every change in the table below. It checks in turn the sender, the session, the
// form token and, where asked, the administrator's right, and only then calls the change. The
// change functions count on this: they take the browser as signed in and check none of it
// themselves, so they must not be bound to a route directly.
void post_change(RouteContext& context, const httplib::Request& req, httplib::Response& res, Change change,
                 bool admin_only) {
    res.set_header("Cache-Control", "no-store");
    const bool ours = sent_from_this_service(req);
    // A form from elsewhere gets no session lookup and ends at the 403 below. One of our own
    // without a session has merely expired, and goes back to the sign-in form.
    const auto browser = ours ? signed_in(context, req) : std::nullopt;
    if (ours && !browser) return redirect_with_notice(res, "verlopen");
    if (!browser || !form_of_session(req, browser->session)) {
        context.log("[!] " + req.path + " geweigerd: formulier zonder geldig anti-vervalsingsteken");
        return answer_html(
            res, 403,
            problem_page("Formulier geweigerd",
                         "Dit formulier kwam niet van een pagina van Mirla, of de pagina was te oud. "
                         "Open de pagina opnieuw en probeer het nog eens."),
            APP_POLICY);
    }
    // Comes after the token check, so the log line names a user who really sent this form.
    if (admin_only && !browser->user.is_admin) {
        context.log("[!] " + req.path + " geweigerd: gebruiker " + std::to_string(browser->user.id) +
                    " is geen beheerder");
        return answer_html(
            res, 403, problem_page("Geen toegang", "Alleen de beheerder van Mirla kan gebruikers beheren."),
            APP_POLICY);
    }
    // The change runs to its end before the redirect is built, since its key is the argument.
    // Headers it sets itself, such as the cookie that ends a session, go out beside the notice
    // cookie.
    redirect_with_notice(res, change(context, *browser, req, res));
}

// Finds the user's word by its canonical key, not its exact spelling, by walking the whole list.
// The result is a copy: a caller that alters it must write it back to storage.
std::optional<WordEntry> entry_named(RouteContext& context, const Browser& b, const std::string& canonical) {
    const std::string key = canonical_key(canonical);
    for (auto& entry : context.storage.words(b.user.id))
        if (canonical_key(entry.canonical) == key) return entry;
    return std::nullopt;
}

// Adds a word with its variants, or updates the word if it is already there; the returned key
// tells which of the two happened. Nothing is saved when a check fails.
std::string add_entry(RouteContext& context, const Browser& b, const httplib::Request& req,
                      httplib::Response&) {
    const std::string canonical = trimmed_param(req, "canonical");
    const std::string variants = req.get_param_value("variants");
    if (canonical.empty()) return "leeg";
    const WordEntry posted{canonical, split_variants(variants)};
    // The variants field is limited as a whole, and the word and each variant by
    // within_word_bounds.
    if (variants.size() > MAX_VARIANTS_BYTES || !within_word_bounds(posted)) return "te-lang";
    const WordSave saved = save_word_entry(context.storage, b.user.id, posted);
    return saved == WordSave::created ? "toegevoegd" : "bijgewerkt";
}

std::string add_variant(RouteContext& context, const Browser& b, const httplib::Request& req,
                        httplib::Response&) {
    const std::string variant = trimmed_param(req, "variant");
    if (variant.empty()) return "leeg";
    if (variant.size() > MAX_WORD_BYTES) return "te-lang";
    const auto entry = entry_named(context, b, req.get_param_value("canonical"));
    if (!entry) return "onbekend";
    // Passes the new variant alone, under the stored spelling rather than the one in the form. It
    // counts on save_word_entry to keep the variants the word already has.
    save_word_entry(context.storage, b.user.id, WordEntry{entry->canonical, {variant}});
    return "bijgewerkt";
}

// Takes one variant off a copy of the word and writes the whole entry back. A variant that is not
// there leaves the list as it was and still reports "bijgewerkt"; removing the last one keeps the
// word with an empty list.
std::string remove_variant(RouteContext& context, const Browser& b, const httplib::Request& req,
                           httplib::Response&) {
    auto entry = entry_named(context, b, req.get_param_value("canonical"));
    if (!entry) return "onbekend";
    // Both sides are folded, so a difference in case does not keep a variant in the list.
    const std::string gone = fold_case(req.get_param_value("variant"));
    std::erase_if(entry->variants, [&](const std::string& v) { return fold_case(v) == gone; });
    const std::string key = canonical_key(entry->canonical);
    // Old and new key are the same because the word keeps its name. Storage can still miss it when
    // another request deleted it after the lookup.
    return context.storage.replace_word(b.user.id, key, key, *entry) == WordEdit::replaced ? "bijgewerkt"
                                                                                           : "onbekend";
}

// Gives a word another spelling and keeps its variants. The new name is checked before the word is
// looked up, so a blank name gives "leeg" even for an unknown word.
std::string rename_entry(RouteContext& context, const Browser& b, const httplib::Request& req,
                         httplib::Response&) {
    const std::string name = trimmed_param(req, "nieuw");
    if (name.empty()) return "leeg";
    if (name.size() > MAX_WORD_BYTES) return "te-lang";
    const auto entry = entry_named(context, b, req.get_param_value("canonical"));
    if (!entry) return "onbekend";
    // A variant that now equals the new name would only replace the word by itself.
    const WordEntry renamed = merge_entry(std::nullopt, WordEntry{name, entry->variants});
    // Storage gets the old and the new key in one call and decides itself whether the new one is
    // taken. A separate check here could be outdated by the time of the write.
    switch (context.storage.replace_word(b.user.id, canonical_key(entry->canonical), canonical_key(name),
                                         renamed)) {
        case WordEdit::replaced:
            return "bijgewerkt";
        case WordEdit::taken:
            return "bestaat";
        case WordEdit::missing:
            break;
    }
    return "onbekend";
}

std::string delete_entry(RouteContext& context, const Browser& b, const httplib::Request& req,
                         httplib::Response&) {
    // Needs no lookup first: storage reports whether there was anything to delete, so a form sent
    // twice gets "onbekend" the second time.
    return context.storage.delete_word(b.user.id, canonical_key(req.get_param_value("canonical")))
               ? "verwijderd"
               : "onbekend";
}

// Fetches a question and removes it in the same call, for this user only. An unusable id and a
// question already answered both give none, and callers report them alike.
std::optional<VocabQuestion> take_question(RouteContext& context, const Browser& b,
                                           const httplib::Request& req) {
    const auto id = id_param(req, "id");
    if (!id) return std::nullopt;
    return context.storage.take_question(b.user.id, *id);
}

std::string accept_question(RouteContext& context, const Browser& b, const httplib::Request& req,
                            httplib::Response&) {
    const auto q = take_question(context, b, req);
    if (!q) return "vraag-weg";
    // The question is gone before the word is saved, so a second click on the same form finds
    // nothing and cannot save again. What was misheard becomes a variant of the right word.
    save_word_entry(context.storage, b.user.id, WordEntry{q->canonical, {q->misheard}});
    return "onthouden";
}

std::string dismiss_question(RouteContext& context, const Browser& b, const httplib::Request& req,
                             httplib::Response&) {
    // Taking the question is the whole dismissal; its content is dropped.
    return take_question(context, b, req) ? "genegeerd" : "vraag-weg";
}

// Tests what the form alone can show before it asks the accounts to check the current password. A
// new password of 7 bytes stops at the first test; one of 8 goes on to the comparison with its
// repetition.
std::string change_password(RouteContext& context, const Browser& b, const httplib::Request& req,
                            httplib::Response&) {
    const std::string old_password = req.get_param_value("oud"), fresh = req.get_param_value("nieuw");
    if (fresh.size() < MIN_PASSWORD || fresh.size() > MAX_PASSWORD_BYTES) return "wachtwoord-kort";
    if (fresh != req.get_param_value("nieuw2")) return "wachtwoord-anders";
    // Reported as a wrong password, but without a call to the accounts.
    if (old_password.size() > MAX_PASSWORD_BYTES) return "wachtwoord-fout";
    const auto refused =
        context.accounts.change_password(b.user, old_password, fresh, req.remote_addr, b.session);
    if (!refused) {
        context.log("wachtwoord gewijzigd (gebruiker " + std::to_string(b.user.id) + ")");
        return "wachtwoord";
    }
    // A refusal with a waiting time comes from too many attempts; without one, the current
    // password was wrong.
    return refused->retry_after > 0 ? "wachtwoord-wacht" : "wachtwoord-fout";
}

// Ends the session in the accounts as well as in the browser. Clearing the cookie alone would
// leave the session itself open.
std::string sign_out(RouteContext& context, const Browser& b, const httplib::Request& req,
                     httplib::Response& res) {
    context.accounts.end_session(b.session);
    res.set_header("Set-Cookie", ended_session_cookie(over_https(context, req)));
    return "uitgelogd";
}

std::string sign_out_everywhere(RouteContext& context, const Browser& b, const httplib::Request& req,
                                httplib::Response& res) {
    // Works by user id, not by session, so it reaches beyond this browser. The cookie below is
    // cleared because this browser's session is among those ended.
    context.accounts.sign_out_everywhere(b.user.id);
    context.log("overal uitgelogd (gebruiker " + std::to_string(b.user.id) + ")");
    res.set_header("Set-Cookie", ended_session_cookie(over_https(context, req)));
    return "overal-uitgelogd";
}

void answer_asset(httplib::Response& res, const std::string& body, const char* type) {
    // "no-cache" lets the browser store the file but makes it ask again before each use, so a
    // changed style or script is picked up without a new address.
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(body, type);
}

}  // namespace

// Binds the addresses of the web app. The handlers hold `context` by reference and run long after
// this function returns, so it must outlive the server.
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
    struct Route {
        const char* path;
        Change change;
        // Rows that leave this out are open to every signed-in user; a new administrator's change
        // must state true.
        bool admin_only = false;
    };
    const Route changes[] = {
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
        {"/app/gebruikers/toevoegen", add_team_user, true},
        {"/app/gebruikers/uitschakelen", disable_team_user, true},
        {"/app/gebruikers/inschakelen", enable_team_user, true},
    };
    // `route` is captured by value because the table is local and gone by the time a request
    // arrives. The path pointers stay valid, as they point to string literals.
    for (const auto& route : changes)
        server.Post(route.path, [&context, route](const httplib::Request& req, httplib::Response& res) {
            post_change(context, req, res, route.change, route.admin_only);
        });
}

}  // namespace mirla::service

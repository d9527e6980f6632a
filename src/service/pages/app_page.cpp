/*
 * Builds the two HTML pages of the web app as strings: the page for a signed-in user and the
 * sign-in page. app_page passes one AppView down through the settings and word sections to small
 * helpers that each return a finished piece of markup, and it joins the pieces in page order.
 * Texts that come from the view go through html_escaped, while fixed markup is appended as it is.
 * The forms of the signed-in page are made with Form, which adds the session's token. Nothing here
 * reads or changes storage; the forms post to other routes.
 */
#include "service/pages/app_page.h"

#include "service/pages/embedded_assets.h"
#include "service/pages/page_frame.h"
#include "service/words/fold_case.h"

namespace mirla::service {
namespace {

// Stops after the closing head tag, because the two pages open their body differently. The
// deferred script runs once the document is parsed, so it can find elements that come later in the
// page.
std::string head(std::string_view title) {
    return "<!DOCTYPE html>\n<html lang=\"nl\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           html_escaped(title) +
           "</title>\n<link rel=\"stylesheet\" href=\"/app/app.css\">\n"
           "<script src=\"/app/app.js\" defer></script>\n</head>\n";
}

const char* MARK = "<div class=\"mark\">Mirla<span class=\"dot\">.</span></div>";

std::string notice_html(const Notice& notice) {
    // An empty text means there is no notice, so no empty box is drawn. For the others the role
    // matters to screen readers: an alert interrupts, a status waits its turn.
    if (notice.text.empty()) return {};
    return std::string("<div class=\"") + (notice.is_error ? "error" : "notice") + "\" role=\"" +
           (notice.is_error ? "alert" : "status") + "\">" + html_escaped(notice.text) + "</div>\n";
}

// The notice when it belongs to `section` ("" for above the sections).
std::string notice_in(const AppView& view, std::string_view section) {
    // A notice appears only where its section name equals one that is asked for: "",
    // "instellingen" or "woorden". With another name it would be shown nowhere.
    return view.notice.section == section ? notice_html(view.notice) : std::string();
}

// A form that posts to `action` with the session's token and the given hidden fields.
class Form {
  public:
    Form(const AppView& view, std::string_view action, std::string_view css_class = "") {
        html_ = "<form method=\"post\" action=\"" + std::string(action) + "\"";
        if (!css_class.empty()) html_ += " class=\"" + std::string(css_class) + "\"";
        // Written by the constructor, so no form made with this class can lack the token. The form
        // tag stays open until button() closes it.
        html_ += ">\n<input type=\"hidden\" name=\"csrf\" value=\"" + html_escaped(view.form_token) + "\">\n";
    }
    Form& hidden(std::string_view name, std::string_view value) {
        // Only the value is escaped; the name goes in as it is and has to be fixed text. Returning
        // the form itself lets calls be chained on a temporary.
        html_ += "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + html_escaped(value) +
                 "\">\n";
        return *this;
    }
    Form& field(std::string_view id, std::string_view name, std::string_view label, std::string_view type,
                std::string_view value = "", std::string_view extra = "") {
        // The id ties the label to its input, so it must be unique on the whole page. Label, type
        // and `extra` are inserted as markup; only the value is escaped.
        html_ += "<label for=\"" + std::string(id) + "\">" + std::string(label) + "</label>\n<input type=\"" +
                 std::string(type) + "\" id=\"" + std::string(id) + "\" name=\"" + std::string(name) +
                 "\" value=\"" + html_escaped(value) + "\" " + std::string(extra) + ">\n";
        return *this;
    }
    Form& raw(std::string_view markup) {
        // Nothing is escaped here, so this is for fixed markup only, never for text out of the
        // view.
        html_ += markup;
        return *this;
    }
    // Must be the last call, made once: it adds the button, closes the form and returns the markup
    // by value, so the result outlives a temporary Form. The button text is inserted as markup,
    // which lets a caller pass &times;, whereas the aria label is escaped because callers put
    // e-mail addresses and words in it.
    std::string button(std::string_view text, std::string_view css_class = "",
                       std::string_view aria_label = "") {
        html_ += "<button type=\"submit\"";
        if (!css_class.empty()) html_ += " class=\"" + std::string(css_class) + "\"";
        if (!aria_label.empty()) html_ += " aria-label=\"" + html_escaped(aria_label) + "\"";
        return html_ + ">" + std::string(text) + "</button>\n</form>\n";
    }

  private:
    std::string html_;
};

// The browser alone applies this limit, to what is typed into the field; a request made in another
// way is not held to it.
constexpr std::string_view TEXT_BOUND = "maxlength=\"100\"";

std::string user_row(const AppView& view, const User& user) {
    // The order decides: a disabled account without a password hash shows as "uitgeschakeld", not
    // as "uitgenodigd". An empty hash marks an invited user who has no password yet.
    const char* state = user.disabled                ? "uitgeschakeld"
                        : user.password_hash.empty() ? "uitgenodigd"
                                                     : "actief";
    std::string row = "<li class=\"user\"><span>" + html_escaped(user.email) +
                      "</span> <span class=\"hint\">" + (user.is_admin ? "beheerder, " : "") + state +
                      "</span>\n";
    // The viewer's own row gets no button, so administrators cannot disable themselves from this
    // list.
    if (user.id == view.user_id) return row + "</li>\n";
    // The button offers the opposite of the present state: a disabled user gets "Inschakelen" and
    // the matching address. Its aria label adds the e-mail address, since the visible text is the
    // same on many rows.
    const bool off = user.disabled;
    return row +
           Form(view, off ? "/app/gebruikers/inschakelen" : "/app/gebruikers/uitschakelen", "inline")
               .hidden("gebruiker", std::to_string(user.id))
               .button(off ? "Inschakelen" : "Uitschakelen", off ? "secondary" : "danger",
                       (off ? "Inschakelen: " : "Uitschakelen: ") + user.email) +
           "</li>\n";
}

std::string users_panel(const AppView& view) {
    std::string s = "<div class=\"panel\" id=\"gebruikers\">\n<h3>Gebruikers</h3>\n";
    // The password and the link below are shown only when the view carries them, independently of
    // each other.
    if (!view.temporary_password.empty())
        s += "<p>Tijdelijk wachtwoord: <code id=\"tijdelijk-wachtwoord\">" +
             html_escaped(view.temporary_password) + "</code></p>\n";
    if (!view.invitation_link.empty())
        s += "<p>Uitnodigingslink: <code id=\"uitnodigingslink\">" + html_escaped(view.invitation_link) +
             "</code></p>\n";
    // One radio button is checked from the start, so a normal submit always sends `wijze`.
    s += Form(view, "/app/gebruikers/toevoegen")
             .field("gebruiker-email", "email", "E-mailadres", "email", "",
                    "autocomplete=\"off\" required maxlength=\"254\"")
             .raw(
                 "<fieldset>\n<legend>Hoe logt de gebruiker de eerste keer in?</legend>\n"
                 "<label><input type=\"radio\" name=\"wijze\" value=\"wachtwoord\" checked> Met een "
                 "tijdelijk wachtwoord</label>\n"
                 "<label><input type=\"radio\" name=\"wijze\" value=\"uitnodiging\"> Met een "
                 "uitnodigingslink</label>\n</fieldset>\n")
             .button("Gebruiker toevoegen");
    s += "<ul class=\"users\">\n";
    for (const auto& user : view.users) s += user_row(view, user);
    return s + "</ul>\n</div>\n";
}

std::string settings_section(const AppView& view) {
    std::string s =
        "<section id=\"instellingen\" aria-labelledby=\"kop-instellingen\">\n"
        "<h2 id=\"kop-instellingen\">Instellingen</h2>\n" +
        notice_in(view, "instellingen") +
        "<div class=\"panel\">\n<h3>Account</h3>\n"
        "<p>Ingelogd als <strong>" +
        html_escaped(view.email) + "</strong>.</p>\n</div>\n";
    // Leaving the panel out only hides it; it does not by itself stop a post to the user routes.
    if (view.is_admin) s += users_panel(view);
    // The password inputs get an empty value, so no password is ever written back into the page.
    // The new one is asked for twice under separate names, and this markup does not compare them.
    s += "<div class=\"panel\">\n<h3>Wachtwoord wijzigen</h3>\n" +
         Form(view, "/app/instellingen/wachtwoord")
             .field("oud", "oud", "Huidig wachtwoord", "password", "",
                    "autocomplete=\"current-password\" required")
             .field("nieuw", "nieuw", "Nieuw wachtwoord", "password", "",
                    "autocomplete=\"new-password\" required minlength=\"8\" maxlength=\"1024\"")
             .field("nieuw2", "nieuw2", "Herhaal nieuw wachtwoord", "password", "",
                    "autocomplete=\"new-password\" required minlength=\"8\" maxlength=\"1024\"")
             .button("Wachtwoord wijzigen") +
         "</div>\n";
    s += "<div class=\"panel\">\n<h3>Uitloggen</h3>\n<p>Uitloggen in deze browser laat Mirla op je computer "
         "ingelogd.</p>\n" +
         Form(view, "/app/uitloggen").button("Uitloggen in deze browser", "secondary") +
         "<p>Overal uitloggen trekt elke inlog van dit account in: deze browser, andere browsers en Mirla op "
         "al je "
         "computers. Mirla vraagt je daarna opnieuw in te loggen.</p>\n" +
         Form(view, "/app/overal-uitloggen").button("Overal uitloggen", "danger") + "</div>\n</section>\n";
    return s;
}

std::string question_html(const AppView& view, const VocabQuestion& q) {
    // Both forms post only this id, not the two words, so the receiving route has to look the
    // question up.
    const std::string id = std::to_string(q.id);
    return "<li class=\"question\">\n<p>Je verbeterde «" + html_escaped(q.misheard) + "» in «" +
           html_escaped(q.canonical) + "». Onthouden?</p>\n<div class=\"actions\">\n" +
           Form(view, "/app/vragen/onthouden")
               .hidden("id", id)
               .button("Onthouden", "", "Onthouden: «" + q.misheard + "» wordt «" + q.canonical + "»") +
           Form(view, "/app/vragen/negeren")
               .hidden("id", id)
               .button("Negeren", "secondary", "Negeren: «" + q.misheard + "»") +
           "</div>\n</li>\n";
}

std::string entry_html(const AppView& view, const WordEntry& entry, std::size_t index) {
    // Makes the input ids differ between entries: index 3 gives "variant-3" and "nieuw-3". Without
    // it, labels of later entries would point at the first entry's inputs.
    const std::string n = std::to_string(index);
    // Collects the word and its variants, case-folded, one per line: Anna with variants ana and
    // hanna gives three lines. A one-line search field cannot hold a newline, so a query cannot
    // match across the end of one form and the start of the next.
    std::string search = fold_case(entry.canonical);
    for (const auto& v : entry.variants) search += "\n" + fold_case(v);
    std::string s = "<li class=\"entry\" data-zoek=\"" + html_escaped(search) + "\">\n<h3>" +
                    html_escaped(entry.canonical) + "</h3>\n";
    if (entry.variants.empty())
        s += "<p class=\"hint\">Nog geen varianten.</p>\n";
    else {
        s += "<ul class=\"variants\" aria-label=\"Varianten van " + html_escaped(entry.canonical) + "\">\n";
        // Each variant has its own form, which names the word and the variant by their text and
        // not by position. A list that changed after the page was drawn therefore cannot make the
        // button point at a different variant.
        for (const auto& v : entry.variants)
            s += "<li><span>" + html_escaped(v) + "</span>" +
                 Form(view, "/app/woorden/variant-verwijderen", "inline")
                     .hidden("canonical", entry.canonical)
                     .hidden("variant", v)
                     .button("&times;", "remove", "Variant «" + v + "» verwijderen") +
                 "</li>\n";
        s += "</ul>\n";
    }
    s += Form(view, "/app/woorden/variant-toevoegen", "row")
             .hidden("canonical", entry.canonical)
             .field("variant-" + n, "variant", "Variant toevoegen", "text", "",
                    std::string(TEXT_BOUND) + " required")
             .button("Toevoegen", "secondary");
    // When renaming, the hidden `canonical` holds the old spelling that identifies the entry, and
    // `nieuw` holds the new one, prefilled with the old so that a small correction needs little
    // typing.
    s += "<details>\n<summary>Wijzigen of verwijderen</summary>\n" +
         Form(view, "/app/woorden/hernoemen", "row")
             .hidden("canonical", entry.canonical)
             .field("nieuw-" + n, "nieuw", "Nieuwe schrijfwijze", "text", entry.canonical,
                    std::string(TEXT_BOUND) + " required")
             .button("Hernoemen", "secondary") +
         Form(view, "/app/woorden/verwijderen")
             .hidden("canonical", entry.canonical)
             .button("Woord verwijderen", "danger", "«" + entry.canonical + "» verwijderen") +
         "</details>\n</li>\n";
    return s;
}

std::string words_section(const AppView& view) {
    std::string s =
        "<section id=\"woorden\" aria-labelledby=\"kop-woorden\">\n<h2 id=\"kop-woorden\">Woorden</h2>\n" +
        notice_in(view, "woorden");
    // Without open questions the whole panel is left out, heading included.
    if (!view.questions.empty()) {
        s += "<div class=\"panel\">\n<h3>Vragen van Mirla</h3>\n<ul class=\"questions\">\n";
        for (const auto& q : view.questions) s += question_html(view, q);
        s += "</ul>\n</div>\n";
    }
    s += "<div class=\"panel\">\n<h3>Woord toevoegen</h3>\n<p class=\"hint\">Schrijf het woord zoals het "
         "bedoeld is, "
         "en de vormen waarin Mirla het verkeerd hoort, gescheiden door komma's. Het werkt bij het volgende "
         "dicteren.</p>\n" +
         Form(view, "/app/woorden/toevoegen")
             .field("nieuw-woord", "canonical", "Woord", "text", "", std::string(TEXT_BOUND) + " required")
             .field("nieuwe-varianten", "variants", "Varianten (mag leeg)", "text", "", "maxlength=\"1000\"")
             .button("Woord toevoegen") +
         "</div>\n<div class=\"panel\">\n<h3>Je woordenlijst</h3>\n";
    // This early return has to close the list's panel and the section itself, as the closing tags
    // at the end are skipped. An empty list also gets no search box.
    if (view.words.empty())
        return s + "<p class=\"hint\">Je woordenlijst is nog leeg.</p>\n</div>\n</section>\n";
    // The search box and its "nothing found" line start hidden and have no form around them, so in
    // a browser without scripts no dead input is shown.
    s += "<div class=\"search\" hidden>\n<label for=\"zoek\">Zoeken</label>\n<input type=\"search\" "
         "id=\"zoek\" "
         "autocomplete=\"off\" maxlength=\"100\">\n<p class=\"hint\" id=\"zoek-leeg\" hidden>Geen woord "
         "gevonden.</p>\n"
         "</div>\n<ul class=\"entries\">\n";
    // The position is passed along only to number the input ids; the forms do not post it.
    for (std::size_t i = 0; i < view.words.size(); ++i) s += entry_html(view, view.words[i], i);
    return s + "</ul>\n</div>\n</section>\n";
}

}  // namespace

std::string app_page(const AppView& view) {
    std::string page = head("Mirla");
    page += "<body class=\"app\">\n<header>\n" + std::string(MARK) + "\n" + std::string(assets::nav_html) +
            "</header>\n<main>\n";
    // Shows a notice that belongs to no section, above all of them.
    page += notice_in(view, "");
    page += settings_section(view);
    page += words_section(view);
    page += "<section id=\"uitleg\" aria-labelledby=\"kop-uitleg\">\n<h2 id=\"kop-uitleg\">Uitleg</h2>\n";
    // Inserted as markup without escaping, inside a section that supplies the h2 above it.
    page += assets::help_html;
    page += "</section>\n</main>\n</body>\n</html>\n";
    return page;
}

std::string app_signin_page(const AppSignin& form) {
    std::string page = head("Mirla — inloggen");
    page += "<body>\n<main class=\"card\">\n" + std::string(MARK) + "\n<h1>Inloggen bij Mirla</h1>\n";
    page += notice_html(form.notice);
    // Without an account there is nothing to sign in to, so the page ends here with a hint and
    // closes its own tags; the notice above is still shown.
    if (!form.has_account)
        return page +
               "<div class=\"hint\">Er is nog geen account. Open Mirla op je computer en kies in het menu "
               "Inloggen; daarmee maak je het account aan.</div>\n</main>\n</body>\n</html>\n";
    // Written out by hand because Form takes its token from an AppView, which this page does not
    // have; the token comes from AppSignin under the same field name, `csrf`. The e-mail address
    // is filled in again from the form data, while the password field is always empty.
    page +=
        "<div class=\"hint\">Log in met het account van Mirla op je computer.</div>\n"
        "<form method=\"post\" action=\"/app/login\" id=\"inloggen\">\n"
        "<input type=\"hidden\" name=\"csrf\" value=\"" +
        html_escaped(form.csrf_token) +
        "\">\n"
        "<label for=\"email\">E-mailadres</label>\n<input type=\"email\" id=\"email\" name=\"email\" "
        "autocomplete=\"username\" required maxlength=\"254\" value=\"" +
        html_escaped(form.email) +
        "\">\n"
        "<label for=\"password\">Wachtwoord</label>\n<input type=\"password\" id=\"password\" "
        "name=\"password\" "
        "autocomplete=\"current-password\" required maxlength=\"1024\">\n"
        "<button type=\"submit\">Inloggen</button>\n</form>\n</main>\n</body>\n</html>\n";
    return page;
}

}  // namespace mirla::service

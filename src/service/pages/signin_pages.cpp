/*
 * Builds the HTML pages, and one line of plain text, that a user meets while signing in or setting
 * a password. Each page function puts together a card of markup and hands it to page_frame, which
 * adds the document around it. Values shown or posted are escaped as they enter the card. Nothing
 * is stored between calls: what the next step needs travels in hidden fields and comes back with
 * the post.
 */
#include "service/pages/signin_pages.h"

#include "service/pages/page_frame.h"

namespace mirla::service {
namespace {

// Only the value is escaped. The name goes into the markup as it is, so it must be a plain field
// name chosen by the program and never user input.
std::string hidden_field(const char* name, const std::string& value) {
    return std::string("      <input type=\"hidden\" name=\"") + name + "\" value=\"" + html_escaped(value) +
           "\">\n";
}

// Fields the client did not give are left out rather than sent empty. The challenge method is
// fixed and goes along only with a challenge, so the two appear together or not at all.
std::string binding_fields(const LoginForm& form) {
    std::string fields;
    if (!form.state.empty()) fields += hidden_field("state", form.state);
    if (!form.code_challenge.empty())
        fields += hidden_field("code_challenge", form.code_challenge) +
                  hidden_field("code_challenge_method", "S256");
    return fields;
}

}  // namespace

std::string login_page(const LoginForm& form) {
    std::string card;
    if (form.first_account) {
        card +=
            "    <h1>Account aanmaken</h1>\n"
            "    <div class=\"hint\">Dit is de eerste keer dat deze Mirla-dienst wordt gebruikt. Kies het "
            "e-mailadres en wachtwoord waarmee je voortaan inlogt.</div>\n";
    } else {
        card +=
            "    <h1>Inloggen bij Mirla</h1>\n"
            "    <div class=\"hint\">Log in om Mirla op deze computer te gebruiken.</div>\n";
    }
    if (!form.error.empty())
        card += "    <div class=\"error\" role=\"alert\">" + html_escaped(form.error) + "</div>\n";
    card +=
        "    <form method=\"post\" action=\"/login\">\n"
        "      <input type=\"hidden\" name=\"redirect_uri\" value=\"" +
        html_escaped(form.redirect_uri) +
        "\">\n"
        "      <input type=\"hidden\" name=\"csrf\" value=\"" +
        html_escaped(form.csrf_token) + "\">\n" + binding_fields(form) +
        "      <label for=\"email\">E-mailadres</label>\n"
        "      <input type=\"email\" id=\"email\" name=\"email\" autocomplete=\"username\" required "
        "value=\"" +
        html_escaped(form.email) +
        "\">\n"
        "      <label for=\"password\">Wachtwoord</label>\n";
    // The autocomplete value tells a password manager whether to offer a new password or fill in
    // the stored one. The minimum length applies only when a password is being chosen, and the
    // browser alone enforces it here.
    const char* autocomplete = form.first_account ? "new-password" : "current-password";
    card += std::string("      <input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"") +
            autocomplete + "\" required" + (form.first_account ? " minlength=\"8\"" : "") + ">\n";
    if (form.first_account)
        card +=
            "      <label for=\"password2\">Herhaal wachtwoord</label>\n"
            "      <input type=\"password\" id=\"password2\" name=\"password2\" "
            "autocomplete=\"new-password\" "
            "required minlength=\"8\">\n";
    // Both flags must be set: needs_setup_code has no effect on an ordinary sign-in.
    if (form.first_account && form.needs_setup_code)
        card +=
            "      <label for=\"instelcode\">Instelcode</label>\n"
            "      <input type=\"text\" id=\"instelcode\" name=\"instelcode\" autocomplete=\"off\" "
            "required>\n"
            "      <div class=\"hint\">De instelcode staat in het logboek van de Mirla-dienst.</div>\n";
    card += std::string("      <button type=\"submit\">") +
            (form.first_account ? "Account aanmaken" : "Inloggen") + "</button>\n    </form>";
    return page_frame(form.first_account ? "Mirla — account aanmaken" : "Mirla — inloggen", card);
}

// The heading is used twice, escaped in the card but plain in the title, because page_frame
// escapes titles itself. Escaping it here too would show "&" as "&amp;" in the browser tab.
std::string own_password_page(const OwnPasswordForm& form) {
    std::string card = "    <h1>" + html_escaped(form.heading) + "</h1>\n    <div class=\"hint\">" +
                       html_escaped(form.hint) + "</div>\n";
    if (!form.error.empty())
        card += "    <div class=\"error\" role=\"alert\">" + html_escaped(form.error) + "</div>\n";
    card +=
        "    <form method=\"post\" action=\"" + html_escaped(form.action) + "\">\n" +
        hidden_field("csrf", form.csrf_token) + hidden_field(form.code_field.c_str(), form.code) +
        "      <label for=\"wachtwoord\">Nieuw wachtwoord</label>\n"
        "      <input type=\"password\" id=\"wachtwoord\" name=\"wachtwoord\" autocomplete=\"new-password\" "
        "required minlength=\"8\" maxlength=\"1024\">\n"
        "      <button type=\"submit\">Wachtwoord opslaan</button>\n    </form>";
    return page_frame("Mirla — " + form.heading, card);
}

std::string problem_page(const std::string& heading, const std::string& explanation) {
    return page_frame("Mirla — " + heading, "    <h1>" + html_escaped(heading) +
                                                "</h1>\n    <div class=\"hint\">" +
                                                html_escaped(explanation) + "</div>");
}

// The check mark is written as an entity, which works in the card because that is markup; in the
// title it would be escaped and shown literally.
std::string signed_in_page() {
    return page_frame("Mirla — ingelogd",
                      "    <h1>&#10003; Je bent ingelogd</h1>\n"
                      "    <div class=\"hint\">Je kunt dit tabblad sluiten en verdergaan in Mirla.</div>");
}

// Gives plain text for a caller to escape. Only 1 takes the singular: 1 gives "1 seconde", while 0
// and 30 give "0 seconden" and "30 seconden".
std::string retry_text(long long seconds) {
    return "Te veel mislukte pogingen. Probeer het over " + std::to_string(seconds) +
           (seconds == 1 ? " seconde" : " seconden") + " opnieuw.";
}

}  // namespace mirla::service

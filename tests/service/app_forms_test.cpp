// The web app's forms over real loopback HTTP: what a post without the session's own token, from
// elsewhere, too long or after the session ran out gets; the browser tests cover the pages themselves.
#include <gmock/gmock.h>

#include "service/http/browser_session.h"
#include "service_fixture.h"

namespace mirla::test {
namespace {

using service::WordEntry;
using ::testing::HasSubstr;
using ::testing::Not;

// Acts as a signed-in browser that posts the web app's forms and fetches its page, then checks
// status, redirect, cookies and what was stored. Set-up opens a session directly, and post adds
// that session's cookie and a form token to each request, so a test can spoil one of them and keep
// the rest right. A form that is handled answers with a redirect and a short-lived notice cookie,
// and the next page shows that notice and clears it. Tests of expiry move the fixture's clock.
class AppForms : public ServiceFixture {
  protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        user_id = accounts->create_first_user("ann@example.nl", "een-goed-wachtwoord")->id;
        // Opened without the login page, so each test starts signed in and knows the raw session
        // value.
        session = accounts->open_session(user_id);
    }
    // A post as our page sends it, unless a test changes the token or the headers.
    httplib::Result post(const std::string& path, httplib::Params fields, const std::string& token,
                         httplib::Headers headers = {{"Sec-Fetch-Site", "same-origin"}}) {
        // An empty token is still sent, as an empty csrf field.
        fields.emplace("csrf", token);
        // Reads the session at the time of the call, so a test that opens a new one posts with
        // that from then on.
        headers.emplace("Cookie", "mirla_session=" + session);
        // The client does not follow redirects by default, so the tests see the 303 itself with
        // its Location and cookie.
        return httplib::Client(base_url()).Post(path, headers, fields);
    }
    // Derived from the session value alone, so it can still be worked out after the session has
    // expired.
    std::string own_token() const { return service::session_form_token(session); }

    std::int64_t user_id = 0;
    std::string session;
};

TEST_F(AppForms, APostWithoutTheSessionsTokenOrFromElsewhereIsRefused) {
    // Each row spoils one thing: the first two send the right origin with a wrong token, the
    // others the right token with a wrong or missing origin.
    struct Case {
        const char* what;
        std::string token;
        httplib::Headers headers;
    } cases[] = {
        {"no token", "", {{"Sec-Fetch-Site", "same-origin"}}},
        {"the token of another session",
         service::session_form_token("another"),
         {{"Sec-Fetch-Site", "same-origin"}}},
        {"from a page of the same site", own_token(), {{"Sec-Fetch-Site", "same-site"}}},
        {"from another origin (older browser)", own_token(), {{"Origin", "http://127.0.0.1:1"}}},
        {"without any origin", own_token(), {}},
    };
    for (const auto& c : cases) {
        const auto r = post("/app/woorden/toevoegen", {{"canonical", "Vervalst"}}, c.token, c.headers);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 403) << c.what;
        EXPECT_THAT(r->body, HasSubstr("Formulier geweigerd")) << c.what;
    }
    // The refusal has to come before anything is written, so the list is still empty after five
    // posts.
    EXPECT_TRUE(storage->words(user_id).empty());
    // The control: without it, the refusals above could have some cause that all posts share.
    const auto ours = post("/app/woorden/toevoegen", {{"canonical", "Echt"}}, own_token());
    EXPECT_EQ(ours->status, 303);
    EXPECT_EQ(storage->words(user_id), (std::vector<WordEntry>{{"Echt", {}}}))
        << "the same post with the token";
}

TEST_F(AppForms, EachChangeAnswersWithTheNoticeOfItsOutcome) {
    // Gives the rows below a word to merge into and a second one to rename onto it.
    storage->save_word(user_id, "mirla", [](const auto&) { return WordEntry{"Mirla", {"mierla"}}; });
    storage->save_word(user_id, "kaat", [](const auto&) { return WordEntry{"Kaat", {}}; });
    const std::string long_word(401, 'a');
    // The rows run in order on one word list. MIRLA meets the stored Mirla whatever the letter
    // case, so its variant is added and the stored spelling stays. One variant that is too long
    // refuses the whole form, even with a good one before it. An id that is not purely a number,
    // or too large for 64 bits, is answered like a question that is gone. The old password x is
    // wrong too, yet the notice is about the new one, so that is checked first.
    struct Case {
        const char* path;
        httplib::Params fields;
        const char *notice, *location;
    } cases[] = {
        {"/app/woorden/toevoegen", {{"canonical", "  "}}, "leeg", "/app#woorden"},
        {"/app/woorden/toevoegen", {{"canonical", long_word}}, "te-lang", "/app#woorden"},
        {"/app/woorden/toevoegen",
         {{"canonical", "Kort"}, {"variants", "b, " + long_word}},
         "te-lang",
         "/app#woorden"},
        {"/app/woorden/toevoegen",
         {{"canonical", "MIRLA"}, {"variants", "mirle"}},
         "bijgewerkt",
         "/app#woorden"},
        {"/app/woorden/hernoemen", {{"canonical", "kaat"}, {"nieuw", "mirla"}}, "bestaat", "/app#woorden"},
        {"/app/woorden/hernoemen", {{"canonical", "weg"}, {"nieuw", "Ander"}}, "onbekend", "/app#woorden"},
        {"/app/woorden/variant-toevoegen",
         {{"canonical", "weg"}, {"variant", "x"}},
         "onbekend",
         "/app#woorden"},
        {"/app/woorden/verwijderen", {{"canonical", "weg"}}, "onbekend", "/app#woorden"},
        {"/app/vragen/onthouden", {{"id", "1 OR 1=1"}}, "vraag-weg", "/app#woorden"},
        {"/app/vragen/negeren", {{"id", "99999999999999999999"}}, "vraag-weg", "/app#woorden"},
        {"/app/instellingen/wachtwoord",
         {{"oud", "x"}, {"nieuw", "kort"}, {"nieuw2", "kort"}},
         "wachtwoord-kort",
         "/app#instellingen"},
        {"/app/instellingen/wachtwoord",
         {{"oud", "x"}, {"nieuw", "lang-genoeg-1"}, {"nieuw2", "lang-genoeg-2"}},
         "wachtwoord-anders",
         "/app#instellingen"},
    };
    for (const auto& c : cases) {
        const auto r = post(c.path, c.fields, own_token());
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 303) << c.path;
        // The address names only the section; the outcome travels in the cookie.
        EXPECT_EQ(r->get_header_value("Location"), c.location) << c.path;
        EXPECT_EQ(r->get_header_value("Set-Cookie"), std::string("mirla_melding=") + c.notice +
                                                         "; Path=/app; HttpOnly; SameSite=Lax; Max-Age=60")
            << c.path;
    }
    // Compares the whole list with its order, so Kort and Ander must not have been added, nor Kaat
    // renamed.
    EXPECT_EQ(storage->words(user_id), (std::vector<WordEntry>{{"Mirla", {"mierla", "mirle"}}, {"Kaat", {}}}))
        << "only the merge changed the list";
}

// The notice is shown once, in the section the redirect leads to, and never from the address: a reload or
// a bookmark does not bring it back.
TEST_F(AppForms, TheNoticeIsShownOnceInItsSection) {
    const std::string signed_in = "mirla_session=" + session;
    // Sends the notice cookie by hand, as a browser would when it follows the redirect.
    const auto page =
        httplib::Client(base_url()).Get("/app", {{"Cookie", signed_in + "; mirla_melding=te-lang"}});
    const std::string& body = page->body;
    const auto notice = body.find("role=\"alert\">Dat is te lang voor een woord of variant.");
    // Has to stop the test here: the comparisons below mean nothing without a position for the
    // notice.
    ASSERT_NE(notice, std::string::npos) << body;
    EXPECT_LT(body.find("<h2 id=\"kop-woorden\">"), notice) << "inside the word list's section";
    EXPECT_LT(notice, body.find("<h3>Woord toevoegen</h3>")) << "above the form the user just sent";
    // An empty value with Max-Age=0 makes the browser drop the cookie. The path must be the one it
    // was set with, or the old cookie would stay.
    EXPECT_EQ(page->get_header_value("Set-Cookie"),
              "mirla_melding=; Path=/app; HttpOnly; SameSite=Lax; Max-Age=0");

    // Leaves the notice cookie out, as a browser does once it has dropped it.
    const auto reloaded = httplib::Client(base_url()).Get("/app", {{"Cookie", signed_in}});
    EXPECT_THAT(reloaded->body, Not(HasSubstr("role=\"alert\"")));
    EXPECT_FALSE(reloaded->has_header("Set-Cookie"));
    const auto from_address = httplib::Client(base_url()).Get("/app?m=te-lang", {{"Cookie", signed_in}});
    EXPECT_THAT(from_address->body, Not(HasSubstr("role=\"alert\"")));
    // The value is an encoded <b>. Looking for any role attribute covers both kinds of notice,
    // alert and status.
    const auto unknown =
        httplib::Client(base_url()).Get("/app", {{"Cookie", signed_in + "; mirla_melding=%3Cb%3E"}});
    EXPECT_THAT(unknown->body, Not(HasSubstr("role=\""))) << "only known notices are shown";
    const auto password =
        httplib::Client(base_url()).Get("/app", {{"Cookie", signed_in + "; mirla_melding=wachtwoord"}});
    // A success is announced as a status and not as an alert, and it belongs to the settings
    // section.
    EXPECT_LT(password->body.find("<h2 id=\"kop-instellingen\">"), password->body.find("role=\"status\""));
    EXPECT_LT(password->body.find("role=\"status\""), password->body.find("<h3>Account</h3>"));
}

// Whoever changes the password may be shutting out someone who learnt the old one: every other browser
// session and every token the clients hold ends, the browser that made the change stays signed in.
TEST_F(AppForms, ChangingThePasswordEndsEveryOtherSessionAndTokenButThisOne) {
    const std::string other_browser = accounts->open_session(user_id);
    // Stands for a client with tokens of its own, next to the second browser.
    const auto client = accounts->exchange(accounts->issue_signin_code(user_id, "http://127.0.0.1:5000/cb"));
    ASSERT_TRUE(client.has_value());
    const auto r =
        post("/app/instellingen/wachtwoord",
             {{"oud", "een-goed-wachtwoord"}, {"nieuw", "nieuw-wachtwoord"}, {"nieuw2", "nieuw-wachtwoord"}},
             own_token());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Location"), "/app#instellingen");
    // The semicolon matters: wachtwoord-kort and wachtwoord-anders begin the same way and lead to
    // the same section, but mean that the change failed.
    EXPECT_THAT(r->get_header_value("Set-Cookie"), HasSubstr("mirla_melding=wachtwoord;"));

    // The session keeps its value; the browser is not handed a new one.
    EXPECT_TRUE(accounts->session_user(session).has_value()) << "the browser that changed it";
    EXPECT_FALSE(accounts->session_user(other_browser).has_value());
    EXPECT_FALSE(accounts->user_for_access(client->access_token).has_value());
    EXPECT_FALSE(accounts->refresh(client->refresh_token).has_value());
    EXPECT_TRUE(std::holds_alternative<service::User>(
        accounts->sign_in("ann@example.nl", "nieuw-wachtwoord", "127.0.0.1")));
}

// A session taken from the browser is worth little: unused for half an hour it ends, and used or not it
// ends after twelve hours.
TEST_F(AppForms, ASessionEndsWhenIdleAndAtItsEndWhateverTheUse) {
    // Each call is itself a use that starts the idle time again, so it cannot be called just to
    // look.
    const auto signed_in = [&] {
        const auto page = httplib::Client(base_url()).Get("/app", {{"Cookie", "mirla_session=" + session}});
        return page && page->body.find("Ingelogd als") != std::string::npos;
    };
    const auto& lifetimes = accounts->lifetimes();
    const service::UnixSeconds opened = now;
    int uses = 0;
    // Steps of one second less than the idle time, for as long as the next step stays before the
    // session's end. With 1,800 and 43,200 seconds that is 24 steps of 1,799, up to second 43,176.
    while (now + lifetimes.session_idle - 1 < opened + lifetimes.session) {
        now += lifetimes.session_idle - 1;
        ASSERT_TRUE(signed_in()) << "each use comes within the idle time of the one before, use " << uses;
        ++uses;
    }
    EXPECT_GT(uses, 20);
    // Only 24 seconds after the last use, so idleness cannot be what ends the session here.
    now = opened + lifetimes.session;
    EXPECT_FALSE(signed_in()) << "twelve hours after the sign-in";

    // The lambda holds the fixture by reference and so checks this new session from here on.
    session = accounts->open_session(user_id);
    // Exactly the idle time, so that bound is exclusive as well, and far from the twelve hours.
    now += lifetimes.session_idle;
    EXPECT_FALSE(signed_in()) << "half an hour without use";
}

TEST_F(AppForms, AnOversizedFormAndAnExpiredSessionChangeNothing) {
    const auto big = post("/app/woorden/toevoegen",
                          {{"canonical", "Groot"}, {"variants", std::string(9000, 'v')}}, own_token());
    // The 9,000 characters of variants are refused for the size of the form, not with the notice
    // for a word that is too long.
    EXPECT_EQ(big->status, 413);

    now += accounts->lifetimes().session;
    // The token still belongs to the session value, so the answer is a redirect with the notice of
    // expiry and not the 403 for a foreign form.
    const auto late = post("/app/woorden/toevoegen", {{"canonical", "Laat"}}, own_token());
    EXPECT_EQ(late->status, 303);
    EXPECT_EQ(late->get_header_value("Location"), "/app") << "the lifetime bounds the session";
    EXPECT_THAT(late->get_header_value("Set-Cookie"), HasSubstr("mirla_melding=verlopen;"));
    // Covers both posts: neither Groot nor Laat was stored.
    EXPECT_TRUE(storage->words(user_id).empty());
    const auto page = httplib::Client(base_url()).Get("/app", {{"Cookie", "mirla_session=" + session}});
    // The old cookie is still sent, but the page now offers the login form.
    EXPECT_THAT(page->body, HasSubstr("action=\"/app/login\""));
}

}  // namespace
}  // namespace mirla::test

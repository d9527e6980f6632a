// Team accounts over real loopback HTTP: the administrator adds users with a temporary password or an
// invitation link, disables and enables them; each new user chooses an own password on the way in.
#include <gmock/gmock.h>

#include "cookie_browser.h"
#include "page_walking_browser.h"
#include "service/accounts/password_hash.h"
#include "service_fixture.h"

namespace mirla::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* ADMIN = "ann@example.nl";
constexpr const char* ADMIN_PASSWORD = "een-goed-wachtwoord";
constexpr const char* OWN_PASSWORD = "bobs-eigen-wachtwoord";

// Each test starts with the administrator signed in through `admin` and one user in storage.
// Further users come in either through the panel (add_user), which yields the secret the page
// shows, or straight into storage (member), when a test just needs somebody with a known password.
class TeamAccounts : public ServiceFixture {
  protected:
    // The order matters: the base SetUp comes before base_url(), which needs the port of the
    // listening service, and the user must exist before the sign-in. A failed ASSERT here makes
    // GoogleTest skip the test body, so no test runs without its administrator.
    void SetUp() override {
        ServiceFixture::SetUp();
        admin = CookieBrowser(base_url());
        admin_id = accounts->create_first_user(ADMIN, ADMIN_PASSWORD)->id;
        ASSERT_EQ(sign_in(admin, ADMIN, ADMIN_PASSWORD)->status, 303);
    }
    // The web app's own sign-in, as the page posts it.
    httplib::Result sign_in(CookieBrowser& browser, const std::string& email, const std::string& password) {
        // Each call fetches /app itself, so the post starts from a page this same browser was
        // given. The answer goes back unchecked, because tests expect 303, 401, 403 or the 200 of
        // the password step.
        const auto page = browser.get("/app");
        return browser.submit(page->body, "/app/login", {{"email", email}, {"password", password}});
    }
    // A form of the users' panel, posted with the guard of the page the administrator has open.
    httplib::Result manage(const std::string& action, httplib::Params fields) {
        // The page is fetched before the post, not after it: what the post leaves to be shown once
        // is then still waiting for the test's next get. The same fetch uses up whatever an
        // earlier action left unread.
        fields.emplace("csrf", form_field(admin.get("/app")->body, "csrf"));
        return admin.post(action, fields);
    }
    // What the administrator's page shows once after adding `email` the way `wijze` says.
    std::string add_user(const std::string& email, const std::string& wijze, const std::string& shown_in) {
        const auto added = manage("/app/gebruikers/toevoegen", {{"email", email}, {"wijze", wijze}});
        EXPECT_EQ(added->status, 303);
        EXPECT_EQ(added->get_header_value("Location"), "/app#instellingen");
        // The redirect carries no secret; the first get after it does, and uses it up. That page
        // is therefore kept for the return value, while the second get has to find the element
        // empty.
        const auto page = admin.get("/app");
        EXPECT_THAT(page->body, HasSubstr("Gebruiker toegevoegd."));
        EXPECT_EQ(element_text(admin.get("/app")->body, shown_in), "") << "shown once only";
        return element_text(page->body, shown_in);
    }
    // Stores a real hash of a password the test knows, so sign_in leads straight to a session
    // (303) without the step of choosing an own password.
    std::int64_t member(const std::string& email, const std::string& password) {
        return storage->create_member(email, email, service::hash_password(password), false)->id;
    }
    // Checks the lines logged so far, so it belongs at the end of a test. The secret must not be
    // empty: an empty substring occurs in any line and would fail the check.
    void expect_no_secret_logged(const std::string& secret) {
        for (const auto& line : log_lines()) EXPECT_THAT(line, Not(HasSubstr(secret)));
    }

    std::int64_t admin_id = 0;
    CookieBrowser admin{""};  // the port is known once the service listens
};

TEST_F(TeamAccounts, ATemporaryPasswordIsShownOnceAndTheFirstSigninChoosesAnOwnOne) {
    // Added with a capital and signed in with a small letter below: the address is shown as it was
    // typed, but matched without regard to case.
    const std::string temporary = add_user("Bob@example.nl", "wachtwoord", "tijdelijk-wachtwoord");
    // Also catches a page without the element's text, since an empty string has size 0.
    EXPECT_GE(temporary.size(), 12u);
    EXPECT_THAT(admin.get("/app")->body, HasSubstr("Bob@example.nl"));

    CookieBrowser bob(base_url());
    const auto choice = sign_in(bob, "bob@example.nl", temporary);
    ASSERT_EQ(choice->status, 200) << "the step comes before any session";
    EXPECT_THAT(choice->body, HasSubstr("action=\"/wachtwoord-kiezen\""));
    EXPECT_EQ(bob.cookie("mirla_session"), "");
    // "kort" has 4 characters where 8 are needed. The 400 page carries the form again.
    const auto too_short = bob.submit(choice->body, "/wachtwoord-kiezen", {{"wachtwoord", "kort"}});
    EXPECT_EQ(too_short->status, 400);
    EXPECT_THAT(too_short->body, HasSubstr("minstens 8 tekens"));

    // Posted from the refusal's own page: a password that is too short does not use up the step,
    // so bob can go on without signing in again.
    const auto chosen = bob.submit(too_short->body, "/wachtwoord-kiezen", {{"wachtwoord", OWN_PASSWORD}});
    ASSERT_EQ(chosen->status, 303);
    EXPECT_EQ(chosen->get_header_value("Location"), "/app");
    EXPECT_THAT(bob.get("/app")->body, HasSubstr("Ingelogd als <strong>Bob@example.nl</strong>"));
    // Goes back to the first form, whose step the accepted choice has ended. Without this refusal
    // an old page could replace the password that was just chosen.
    const auto again = bob.submit(choice->body, "/wachtwoord-kiezen", {{"wachtwoord", "nog-een-wachtwoord"}});
    EXPECT_EQ(again->status, 400) << "the step is used up";
    EXPECT_THAT(again->body, HasSubstr("Deze stap is verlopen of al gebruikt."));

    // A fresh browser brings no cookies from bob's session, so the two answers depend on the
    // passwords alone.
    CookieBrowser later(base_url());
    EXPECT_EQ(sign_in(later, "bob@example.nl", temporary)->status, 401) << "the temporary password is gone";
    EXPECT_EQ(sign_in(later, "bob@example.nl", OWN_PASSWORD)->status, 303);
    expect_no_secret_logged(temporary);
    expect_no_secret_logged(OWN_PASSWORD);
}

// The client's browser sign-in with a temporary password ends where it was going: the client's loopback
// server, with a code bound to the client's challenge and its state handed back.
TEST_F(TeamAccounts, TheClientsSigninContinuesToItsLoopbackServerAfterTheChoice) {
    const std::string temporary = add_user("bob@example.nl", "wachtwoord", "tijdelijk-wachtwoord");
    const std::string uri = "http://127.0.0.1:5000/cb";
    // SHA-256 in URL-safe base64, worked out apart from the service.
    const std::string verifier = "een-lang-geheim-van-de-client-met-minstens-43-tekens";
    // Belongs to exactly this verifier: change one character there and this value has to be
    // computed again, or the exchange at the end of the test yields no pair.
    const std::string challenge = "SGfvImMWT6iaeHHFCPElRSLmezkBKYUBV4kVxHhBatw";
    CookieBrowser bob(base_url());
    // The redirect address is percent-encoded because it is itself a query value; %3A is a colon
    // and %2F a slash, so it decodes to `uri`. The exchange below must name that same address.
    const auto form = bob.get(
        "/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb&state=st4te&code_challenge=" + challenge +
        "&code_challenge_method=S256");
    const auto choice =
        bob.submit(form->body, "/login", {{"email", "bob@example.nl"}, {"password", temporary}});
    // The password step comes in between here too, so address, state and challenge must survive
    // two forms before the redirect uses them.
    ASSERT_EQ(choice->status, 200);
    const auto back = bob.submit(choice->body, "/wachtwoord-kiezen", {{"wachtwoord", OWN_PASSWORD}});
    ASSERT_EQ(back->status, 303);
    const std::string location = back->get_header_value("Location");
    ASSERT_THAT(location, StartsWith(uri + "?code="));
    EXPECT_THAT(location, HasSubstr("&state=st4te"));
    // Cuts out what stands between "?code=" (6 characters) and the first '&'. `uri` has 24
    // characters, so the code starts at 30; with a code "abc" the '&' is at 33 and the length is
    // 33 - 24 - 6 = 3.
    const std::string code = location.substr(uri.size() + 6, location.find('&') - uri.size() - 6);
    const auto pair = accounts->exchange(code, service::ExchangeProof{uri, verifier});
    ASSERT_TRUE(pair);
    EXPECT_EQ(accounts->user_for_access(pair->access_token)->email, "bob@example.nl");
}

// Follows one invitation through its states: open, opened twice, used, replayed. A second one, for
// dave, is never used and just runs out.
TEST_F(TeamAccounts, AnInvitationLinkSetsTheFirstPasswordOnceAndRunsOut) {
    const std::string link = add_user("carol@example.nl", "uitnodiging", "uitnodigingslink");
    ASSERT_THAT(link, StartsWith(base_url() + "/uitnodiging?code="));
    // The browser already knows its host and takes a path, so "/uitnodiging?code=..." is what
    // remains.
    const std::string path = link.substr(base_url().size());
    EXPECT_THAT(admin.get("/app")->body,
                HasSubstr("carol@example.nl</span> <span class=\"hint\">uitgenodigd</span>"));
    CookieBrowser nobody(base_url());
    EXPECT_EQ(sign_in(nobody, "carol@example.nl", "")->status, 401) << "no password before the invitation";

    // Two browsers with separate cookies open the same link. Both must do so before the first form
    // is sent, because a used link no longer gives a form. The second 200 also shows that opening
    // a link does not use it up.
    CookieBrowser carol(base_url()), second_tab(base_url());
    const auto page = carol.get(path);
    ASSERT_EQ(page->status, 200);
    const auto page_again = second_tab.get(path);
    ASSERT_EQ(page_again->status, 200);
    const auto accepted = carol.submit(page->body, "/uitnodiging", {{"wachtwoord", OWN_PASSWORD}});
    ASSERT_EQ(accepted->status, 303);
    EXPECT_THAT(carol.get("/app")->body, HasSubstr("Ingelogd als <strong>carol@example.nl</strong>"));
    EXPECT_EQ(sign_in(nobody, "carol@example.nl", OWN_PASSWORD)->status, 303);

    // The page opened before the invitation was used still sends its form: refused.
    const auto replayed =
        second_tab.submit(page_again->body, "/uitnodiging", {{"wachtwoord", "een-ander-wachtwoord"}});
    EXPECT_EQ(replayed->status, 400);
    EXPECT_THAT(replayed->body, HasSubstr("Deze uitnodiging is verlopen of al gebruikt."));
    // A used or expired link says so at once, instead of asking for a password it would then refuse.
    const auto expired_link = add_user("dave@example.nl", "uitnodiging", "uitnodigingslink");
    // Moves the clock by exactly the invitation's lifetime, so the moment of expiry itself already
    // counts as too late. Dave's link has to be made before this step.
    now += accounts->lifetimes().invitation;
    // `path` is carol's used link; dave's was never used, so its refusal can come from nothing but
    // the clock.
    for (const std::string& used : {path, expired_link.substr(base_url().size())}) {
        const auto refused = CookieBrowser(base_url()).get(used);
        EXPECT_EQ(refused->status, 400) << used;
        EXPECT_THAT(refused->body, HasSubstr("Deze uitnodiging is verlopen of al gebruikt.")) << used;
        EXPECT_THAT(refused->body, Not(HasSubstr("type=\"password\""))) << used;
    }
    EXPECT_EQ(sign_in(nobody, "carol@example.nl", OWN_PASSWORD)->status, 303) << "a replay changed nothing";
    expect_no_secret_logged(path.substr(path.find('=') + 1));
}

TEST_F(TeamAccounts, OnlyTheAdministratorManagesUsers) {
    const std::int64_t bob_id = member("bob@example.nl", OWN_PASSWORD);
    CookieBrowser bob(base_url());
    ASSERT_EQ(sign_in(bob, "bob@example.nl", OWN_PASSWORD)->status, 303);
    const std::string page = bob.get("/app")->body;
    EXPECT_THAT(page, Not(HasSubstr("Gebruikers")));
    // Both ways of adding, then disabling and enabling. The ids are real ones, so a missing user
    // cannot be the cause of a refusal.
    const std::pair<const char*, httplib::Params> attempts[] = {
        {"/app/gebruikers/toevoegen", {{"email", "eve@example.nl"}, {"wijze", "wachtwoord"}}},
        {"/app/gebruikers/toevoegen", {{"email", "eve@example.nl"}, {"wijze", "uitnodiging"}}},
        {"/app/gebruikers/uitschakelen", {{"gebruiker", std::to_string(admin_id)}}},
        {"/app/gebruikers/inschakelen", {{"gebruiker", std::to_string(bob_id)}}},
    };
    // Taken by value on purpose: the table is const, and each attempt adds the guard to its own
    // copy of the fields.
    for (auto [action, fields] : attempts) {
        // With a valid guard the 403 can be put down to bob's role and not to a forged form.
        fields.emplace("csrf", form_field(page, "csrf"));  // the guard of bob's own session
        const auto answer = bob.post(action, fields);
        EXPECT_EQ(answer->status, 403) << action;
        EXPECT_THAT(answer->body, HasSubstr("Alleen de beheerder van Mirla kan gebruikers beheren."))
            << action;
    }
    // Ann and bob make 2; a third would mean that one of the attempts added eve despite its 403.
    EXPECT_EQ(storage->user_count(), 2);
    EXPECT_FALSE(storage->user_by_id(admin_id)->disabled);
}

TEST_F(TeamAccounts, DisablingEndsEveryCredentialAtOnceAndTheSigninSaysSo) {
    const std::int64_t bob_id = member("bob@example.nl", OWN_PASSWORD);
    // Tokens, hand-off code and browser session are all obtained while bob is still enabled. Only
    // then do the refusals below show that disabling ended them, and not merely that no new ones
    // are issued.
    const auto pair = accounts->exchange(accounts->issue_signin_code(bob_id, "http://127.0.0.1:5000/cb"));
    ASSERT_TRUE(pair);
    const std::string handoff = accounts->issue_handoff_code(bob_id);
    CookieBrowser bob(base_url());
    ASSERT_EQ(sign_in(bob, "bob@example.nl", OWN_PASSWORD)->status, 303);

    const auto disabled = manage("/app/gebruikers/uitschakelen", {{"gebruiker", std::to_string(bob_id)}});
    EXPECT_EQ(disabled->status, 303);
    EXPECT_THAT(admin.get("/app")->body, HasSubstr("uitgeschakeld"));
    httplib::Client client(base_url());
    EXPECT_EQ(client.Get("/me", {{"Authorization", "Bearer " + pair->access_token}})->status, 401);
    EXPECT_EQ(
        client
            .Post("/auth/refresh", "{\"refresh_token\":\"" + pair->refresh_token + "\"}", "application/json")
            ->status,
        401);
    EXPECT_THAT(bob.get("/app")->body, HasSubstr("action=\"/app/login\"")) << "the session ended";
    // The answer's status says little here; the reason is read from the notice cookie this request
    // leaves in bob's browser.
    bob.get("/app?code=" + handoff);
    EXPECT_EQ(bob.cookie("mirla_melding"), "code-ongeldig") << "the hand-off code ended";
    const auto refused = sign_in(bob, "bob@example.nl", OWN_PASSWORD);
    EXPECT_EQ(refused->status, 403);
    EXPECT_THAT(refused->body, HasSubstr("Deze gebruiker is uitgeschakeld."));
    EXPECT_EQ(post_signin_form(base_url(), "bob@example.nl", OWN_PASSWORD), 403) << "the client's sign-in";
    // The 403 is kept for whoever knows the right password. A wrong one gets the ordinary 401, so
    // guessing does not reveal that the user is disabled.
    EXPECT_EQ(sign_in(bob, "bob@example.nl", "een-fout-wachtwoord")->status, 401)
        << "a wrong password tells nothing about the user";

    // This refusal answers 303 just like a success, so the notice on the next page and the stored
    // flag have to tell them apart.
    const auto self = manage("/app/gebruikers/uitschakelen", {{"gebruiker", std::to_string(admin_id)}});
    EXPECT_EQ(self->status, 303);
    EXPECT_THAT(admin.get("/app")->body, HasSubstr("Je kunt jezelf niet uitschakelen."));
    EXPECT_FALSE(storage->user_by_id(admin_id)->disabled);

    // Enabling restores the sign-in with the old password; no new one has to be chosen.
    EXPECT_EQ(manage("/app/gebruikers/inschakelen", {{"gebruiker", std::to_string(bob_id)}})->status, 303);
    EXPECT_EQ(sign_in(bob, "bob@example.nl", OWN_PASSWORD)->status, 303);
    EXPECT_THAT(bob.get("/app")->body, HasSubstr("Ingelogd als <strong>bob@example.nl</strong>"));
}

}  // namespace
}  // namespace mirla::test

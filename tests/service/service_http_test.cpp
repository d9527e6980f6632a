// The service over real loopback HTTP: the client's own account code signs in through the pages and its
// loopback server, then uses the API; bad input gets a clear status and the service keeps serving.
#include <gmock/gmock.h>

#include <latch>

#include "account/web_account.h"
#include "page_walking_browser.h"
#include "platform/fake/fake_token_store.h"
#include "service_fixture.h"
#include "support/child_process.h"
#include "support/signin_raw_client.h"

namespace mirla::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

constexpr const char* EMAIL = "ann@example.nl";
constexpr const char* PASSWORD = "een-goed-wachtwoord";

class ServiceHttp : public ServiceFixture {
  protected:
    std::shared_ptr<FakeTokenState> tokens = std::make_shared<FakeTokenState>();
    std::shared_ptr<Account> account;
    PageWalkingBrowser browser{EMAIL, PASSWORD};
    std::shared_ptr<WebAccount> web;

    void SetUp() override {
        ServiceFixture::SetUp();
        account = std::make_shared<Account>(base_url(), std::make_unique<FakeTokenStore>(tokens));
        WebAccount::Options options;
        options.open_browser = browser.opener();
        options.store_email = [](std::optional<std::string>) {};
        web = WebAccount::create(account, options);
    }
    void sign_in() { ASSERT_TRUE(web->do_login()); }

    httplib::Result post_json(const std::string& path, const std::string& body,
                              const std::string& bearer = "") {
        httplib::Client c(base_url());
        httplib::Headers h;
        if (!bearer.empty()) h.emplace("Authorization", "Bearer " + bearer);
        return c.Post(path.c_str(), h, body, "application/json");
    }
    std::string detail_of(const httplib::Result& r) { return Json::parse(r->body).value("detail", ""); }
    int me_status(const std::string& access) {
        httplib::Client c(base_url());
        const auto answer = c.Get("/me", httplib::Headers{{"Authorization", "Bearer " + access}});
        return answer ? answer->status : -1;
    }
    // Signs in on the pages opened at `page` as a browser does and gives where the service sends it back.
    std::string signin_through_pages(const std::string& page) {
        httplib::Client c(base_url());
        const auto form_page = c.Get(page.c_str());
        if (!form_page || form_page->status != 200) return "no sign-in form";
        std::string cookie = form_page->get_header_value("Set-Cookie");
        cookie = cookie.substr(0, cookie.find(';'));
        httplib::Params form = hidden_fields(form_page->body);
        form.emplace("email", EMAIL);
        form.emplace("password", PASSWORD);
        const auto sent =
            c.Post("/login", httplib::Headers{{"Origin", base_url()}, {"Cookie", cookie}}, form);
        if (!sent || sent->status != 303) return "not sent back";
        return sent->get_header_value("Location");
    }
    std::uint16_t port() const {
        return static_cast<std::uint16_t>(std::stoi(base_url().substr(base_url().rfind(':') + 1)));
    }

    // The client's sign-in form as a browser gets it: the anti-forgery cookie and the form's own token.
    struct SigninForm {
        std::string cookie, csrf;
    };
    SigninForm signin_form() {
        const auto page =
            httplib::Client(base_url()).Get("/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb");
        if (!page) return {};
        const std::string cookie = page->get_header_value("Set-Cookie");
        return {cookie.substr(0, cookie.find(';')), form_field(page->body, "csrf")};
    }
    // That form posted byte for byte as a browser on `origin` sends it to the service under the name `host`.
    static std::string raw_signin_post(const SigninForm& form, const std::string& host,
                                       const std::string& origin, const std::string& fields) {
        const std::string body =
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb&csrf=" + form.csrf + "&" + fields;
        return "POST /login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
               "\r\nCookie: " + form.cookie +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
};

TEST_F(ServiceHttp, FirstSigninCreatesTheAccountThroughThePagesAndTheClientsLoopbackServer) {
    sign_in();
    // The browser follows the loopback server's redirect after the client already has its code.
    ASSERT_TRUE(poll_until([&] { return browser.visits().size() == 4; }, std::chrono::seconds(5)));
    const auto visits = browser.visits();
    EXPECT_THAT(visits[0].body, HasSubstr("Account aanmaken"));
    EXPECT_EQ(visits[1].status, 303);
    EXPECT_EQ(visits[2].status, 302) << "the client's loopback server got the code";
    EXPECT_THAT(visits[3].url, HasSubstr("/ingelogd"));
    EXPECT_THAT(visits[3].body, HasSubstr("Je bent ingelogd"));
    EXPECT_EQ(account->fetch_email(), EMAIL);

    // The next sign-in meets the sign-in form and the same account.
    account->do_logout();
    sign_in();
    ASSERT_TRUE(poll_until([&] { return browser.visits().size() == 8; }, std::chrono::seconds(5)));
    EXPECT_THAT(browser.visits()[4].body, HasSubstr("Inloggen bij Mirla"));
    EXPECT_EQ(storage->user_count(), 1);
    EXPECT_EQ(account->fetch_email(), EMAIL);
}

TEST_F(ServiceHttp, RefreshRotatesAndReplayingTheOldTokenRevokesTheFamily) {
    sign_in();
    const mirla::TokenPair first = tokens->pair;
    ASSERT_TRUE(account->do_refresh());
    const mirla::TokenPair second = tokens->pair;
    EXPECT_NE(second.access, first.access);
    EXPECT_NE(second.refresh, first.refresh);
    EXPECT_EQ(account->fetch_email(), EMAIL);

    now += service::Lifetimes{}.reuse_grace;
    const auto replay = post_json("/auth/refresh", Json{{"refresh_token", first.refresh}}.dump());
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->status, 401);
    EXPECT_FALSE(account->fetch_email().has_value()) << "the new pair died with its family";
    EXPECT_FALSE(account->do_refresh());
}

// Two refreshes of one token that crossed on their way (two clients of one user, or a retry) both get a
// pair of the family; only a use after the grace window counts as reuse.
TEST_F(ServiceHttp, TwoRefreshesOfOneTokenAtOnceBothGetAPairAndAReuseAfterTheGraceRevokes) {
    sign_in();
    const std::string refresh = tokens->pair.refresh;
    std::latch start(2);
    std::vector<std::pair<int, std::string>> answers(2, {-1, ""});
    std::vector<std::thread> refreshers;
    for (std::size_t i = 0; i < answers.size(); ++i)
        refreshers.emplace_back([&, i] {
            start.arrive_and_wait();
            const auto answer = post_json("/auth/refresh", Json{{"refresh_token", refresh}}.dump());
            if (answer) answers[i] = {answer->status, answer->body};
        });
    for (auto& t : refreshers) t.join();

    std::vector<std::string> accesses;
    for (const auto& [status, body] : answers) {
        ASSERT_EQ(status, 200) << body;
        const Json pair = Json::parse(body);
        accesses.push_back(pair.value("access_token", ""));
        EXPECT_NE(pair.value("refresh_token", ""), refresh);
    }
    EXPECT_NE(accesses[0], accesses[1]);
    for (const auto& access : accesses) EXPECT_EQ(me_status(access), 200);

    now += service::Lifetimes{}.reuse_grace;
    const auto late = post_json("/auth/refresh", Json{{"refresh_token", refresh}}.dump());
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 401);
    for (const auto& access : accesses) EXPECT_EQ(me_status(access), 401) << "the family is revoked";
}

TEST_F(ServiceHttp, SigningOutInTheClientRevokesItsFamilyAtTheService) {
    sign_in();
    const mirla::TokenPair before = tokens->pair;
    ASSERT_EQ(me_status(before.access), 200);
    web->_logout();
    EXPECT_EQ(tokens->pair, mirla::TokenPair{});
    ASSERT_TRUE(poll_until([&] { return me_status(before.access) == 401; }, std::chrono::seconds(10)))
        << "the access token still works";
    const auto refresh = post_json("/auth/refresh", Json{{"refresh_token", before.refresh}}.dump());
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->status, 401);

    for (const auto& [body, status] : std::initializer_list<std::pair<std::string, int>>{
             {Json{{"refresh_token", "onbekend"}}.dump(), 204}, {"{}", 400}, {"[1]", 400}}) {
        const auto answer = post_json("/auth/logout", body);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, status) << body;
    }
}

TEST_F(ServiceHttp, ASigninCodeCountsOnlyForTheClientThatAskedForIt) {
    sign_in();  // the account exists: the pages show the sign-in form
    const std::string uri = "http://127.0.0.1:5000/cb";
    // SHA-256 in URL-safe base64, worked out apart from the service.
    const std::string verifier = "een-lang-geheim-van-de-client-met-minstens-43-tekens";
    const std::string challenge = "SGfvImMWT6iaeHHFCPElRSLmezkBKYUBV4kVxHhBatw";
    const std::string state = "st4te_van-de.client~1";
    const struct {
        const char* what;
        bool bound;  // the sign-in page was opened with state and challenge
        Json exchange_extra;
        int status;
    } cases[] = {
        {"a client without either, as today's", false, Json::object(), 200},
        {"the stored redirect URI alone", false, Json{{"redirect_uri", uri}}, 200},
        {"the right verifier and redirect URI", true,
         Json{{"redirect_uri", uri}, {"code_verifier", verifier}}, 200},
        {"a wrong verifier", true,
         Json{{"redirect_uri", uri},
              {"code_verifier", "een-ander-geheim-dan-dat-van-de-client-met-43-tekens"}},
         401},
        {"a wrong redirect URI", true,
         Json{{"redirect_uri", "http://127.0.0.1:5001/cb"}, {"code_verifier", verifier}}, 401},
        {"a wrong redirect URI without a binding", false, Json{{"redirect_uri", "http://localhost:5000/cb"}},
         401},
        {"no verifier for a bound code", true, Json{{"redirect_uri", uri}}, 401},
        {"a verifier for an unbound code", false, Json{{"redirect_uri", uri}, {"code_verifier", verifier}},
         401},
        {"a verifier that is no text", true, Json{{"redirect_uri", uri}, {"code_verifier", 7}}, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string binding =
            c.bound ? "&state=" + state + "&code_challenge=" + challenge + "&code_challenge_method=S256" : "";
        const std::string back =
            signin_through_pages("/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb" + binding);
        ASSERT_THAT(back, testing::StartsWith(uri + "?code="));
        const std::string code = back.substr(uri.size() + 6, back.find('&') - uri.size() - 6);
        EXPECT_EQ(back, uri + "?code=" + code + (c.bound ? "&state=" + state : "")) << "the state comes back";
        Json body = c.exchange_extra;
        body["code"] = code;
        const auto answer = post_json("/auth/exchange", body.dump());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
    }

    httplib::Client browser(base_url());
    for (const char* binding :
         {"&code_challenge="
          "SGfvImMWT6iaeHHFCPElRSLmezkBKYUBV4kVxHhBatw"
          "&code_challenge_method=plain",
          "&code_challenge=SGfvImMWT6iaeHHFCPElRSLmezkBKYUBV4kVxHhBatw",
          "&code_challenge=te-kort&code_challenge_method=S256", "&code_challenge_method=S256",
          "&state=met%20spatie", "&state=%22%3E%3Cscript%3E"}) {
        const auto page = browser.Get(
            ("/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb" + std::string(binding)).c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 400) << binding;
        EXPECT_THAT(page->body, Not(HasSubstr("<form"))) << binding;
    }
}

TEST_F(ServiceHttp, AnExpiredAccessTokenIsRefreshedByTheClientsRule) {
    sign_in();
    const mirla::TokenPair before = tokens->pair;
    now += 3600;
    EXPECT_EQ(account->fetch_email(), EMAIL);
    EXPECT_NE(tokens->pair.access, before.access) << "the 401 made the client refresh";
    now += 31 * 86400;
    EXPECT_FALSE(account->fetch_email().has_value()) << "after 30 days the refresh token is gone too";
}

TEST_F(ServiceHttp, HandoffCodeSignsTheBrowserInOnAppOnce) {
    sign_in();
    const auto code = web->_handoff_code();
    ASSERT_TRUE(code.has_value());
    httplib::Client c(base_url());
    const auto first = c.Get(("/app?code=" + *code).c_str());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 303);
    EXPECT_EQ(first->get_header_value("Location"), "/app") << "the code leaves the address bar";
    std::string cookie = first->get_header_value("Set-Cookie");
    ASSERT_THAT(cookie, HasSubstr("mirla_session="));
    for (const char* attribute : {"; Path=/app;", "; HttpOnly", "; SameSite=Strict", "; Max-Age=43200"})
        EXPECT_THAT(cookie, HasSubstr(attribute));
    cookie = cookie.substr(0, cookie.find(';'));
    const auto page = c.Get("/app", httplib::Headers{{"Cookie", cookie}});
    EXPECT_THAT(page->body, HasSubstr("Ingelogd als <strong>ann@example.nl</strong>"));
    EXPECT_THAT(page->get_header_value("Content-Security-Policy"), HasSubstr("script-src 'self'"));

    const auto again = c.Get(("/app?code=" + *code).c_str());
    EXPECT_THAT(again->get_header_value("Set-Cookie"), Not(HasSubstr("mirla_session"))) << "one use only";
    EXPECT_EQ(again->get_header_value("Location"), "/app");
    EXPECT_THAT(again->get_header_value("Set-Cookie"), HasSubstr("mirla_melding=code-ongeldig;"));
    const auto anonymous = c.Get("/app");
    EXPECT_EQ(anonymous->status, 200);
    EXPECT_THAT(anonymous->body, HasSubstr("action=\"/app/login\""))
        << "the sign-in form of the same account";
}

TEST_F(ServiceHttp, WordListMergesWhatTheClientPosts) {
    sign_in();
    struct Step {
        Json body;
        long status;
    };
    const std::vector<Step> steps = {
        {{{"canonical", "Kaat"}, {"variants", "kat"}}, 201},
        {{{"canonical", "Kaat"}, {"variants", "kat, kad"}}, 200},
        {{{"canonical", "kaat"}, {"variants", "kadt"}}, 200},  // a list lacking stored forms
        {{{"canonical", "Mirla"}, {"variants", "mierla, mir la"}}, 201},
    };
    for (const auto& s : steps) {
        const auto r = account->_authed("post", "/corrections", s.body);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, s.status) << s.body.dump();
    }
    const auto list = account->_authed("get", "/corrections");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(Json::parse(list->body), Json::parse(R"([{"canonical":"Kaat","variants":"kat, kad, kadt"},
                                                       {"canonical":"Mirla","variants":"mierla, mir la"}])"));

    for (const char* bad :
         {R"({"canonical": 5, "variants": "x"})", R"({"variants": "x"})", R"({"canonical": " "})",
          R"({"canonical": "a", "variants": {"x": 1}})", R"([1, 2])", "{nope"}) {
        const auto r = post_json("/corrections", bad, tokens->pair.access);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
    }
}

TEST_F(ServiceHttp, ReadBackKeepsOnlyTheQuestionNeverTheFieldText) {
    sign_in();
    const auto asked = account->_authed("post", "/vocab-questions/edit",
                                        Json{{"ingevoegd", "geheime notitie over de kat op de mat"},
                                             {"teruggelezen", "geheime notitie over de Kaat op de mat"}});
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->status, 200);
    account->_authed("post", "/vocab-questions/edit",
                     Json{{"ingevoegd", "bel Peter op"}, {"teruggelezen", "iets heel anders dan dat"}});
    const auto list = account->_authed("get", "/vocab-questions");
    EXPECT_EQ(Json::parse(list->body).size(), 1u);
    EXPECT_EQ(Json::parse(list->body)[0]["misheard"], "kat");
    EXPECT_EQ(Json::parse(list->body)[0]["canonical"], "Kaat");
    for (const auto& line : log_lines()) EXPECT_THAT(line, Not(HasSubstr("notitie")));
}

std::string repeated(const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

// The longest fields the client reads back, in scripts whose characters take more bytes than Latin ones,
// are heard; a pair built to send the differ into its slowest recursion is answered in time; a text longer
// than any the client sends is refused.
TEST_F(ServiceHttp, ReadBackPairsAreBoundedByCharactersAndTheWordsThatDiffer) {
    sign_in();
    struct Case {
        const char* what;
        std::string inserted, read_back;
        long status;
        bool question;
    };
    const std::string cyrillic = repeated("слово ", 3333) + "кот";         // 20,001 characters, 36,667 bytes
    const std::string emoji = repeated("\xF0\x9F\x98\x80 ", 10000) + "x";  // 20,001 characters, 50,001 bytes
    const std::string tabs = repeated("\x01\t", 9999) + "aap x";  // 20,003 characters, escaped in JSON
    const std::vector<Case> cases = {
        {"Cyrillic", cyrillic, cyrillic.substr(0, cyrillic.size() - 6) + "кит", 200, true},
        {"emoji", emoji, emoji.substr(0, emoji.size() - 1) + "y", 200, true},
        {"control characters", tabs.substr(2), tabs.substr(2, tabs.size() - 7) + "bos x", 200, true},
        {"a staircase for the differ", repeated("a ", 10000), "c " + repeated("b a ", 4999), 200, false},
        {"one character too many", repeated("a", 20002), "b", 413, false},
    };
    for (const auto& c : cases) {
        const auto r = account->_authed("post", "/vocab-questions/edit",
                                        Json{{"ingevoegd", c.inserted}, {"teruggelezen", c.read_back}});
        ASSERT_TRUE(r.has_value()) << c.what << ": answered within the client's time-out";
        EXPECT_EQ(r->status, c.status) << c.what;
        if (r->status == 200) {
            EXPECT_EQ(Json::parse(r->body)["question"], c.question) << c.what;
        }
    }
    EXPECT_EQ(storage->questions(1).size(), 3u);
}

// The API keeps the bounds of the web form: a word that would not fit there is not stored from here either.
TEST_F(ServiceHttp, CorrectionsKeepTheBoundsOfTheWebForm) {
    sign_in();
    const std::string long_word(401, 'a');
    const std::vector<Json> too_long = {
        {{"canonical", std::string(60000, 'k')}, {"variants", "kat"}},
        {{"canonical", long_word}},
        {{"canonical", "Kaat"}, {"variants", "kat, " + long_word}},
        {{"canonical", "Kaat"}, {"variants", Json::array({"kat", long_word})}},
        {{"canonical", "Kaat"}, {"variants", repeated("kat" + std::string(300, 't') + ", ", 14)}},
    };
    for (const auto& body : too_long) {
        const auto r = account->_authed("post", "/corrections", body);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, 413) << body.dump().substr(0, 80);
    }
    EXPECT_TRUE(storage->words(1).empty());
    const auto fits =
        account->_authed("post", "/corrections",
                         Json{{"canonical", std::string(400, 'k')}, {"variants", std::string(400, 'v')}});
    EXPECT_EQ(fits->status, 201) << "the longest word the form takes";
}

httplib::MultipartFormDataItems upload(const std::string& wav) {
    return {{"file", wav, "audio.wav", "audio/wav"},
            {"language", "en", "", ""},
            {"polish", "true", "", ""},
            {"engine", "pocketsphinx", "", ""},
            {"app", "gedit", "", ""},
            {"platform", "linux", "", ""},
            {"duration", "1.5", "", ""}};
}

TEST_F(ServiceHttp, TranscribeHandsTheUploadAndTheWordListToTheRecogniser) {
    sign_in();
    account->_authed("post", "/corrections", Json{{"canonical", "Kaat"}, {"variants", "kat"}});
    transcriber.outcome = {200, "go forward ten meters", "Go forward ten meters.", "", "pocketsphinx"};
    httplib::Client c(base_url());
    const std::string wav("RIFF\0\0\0\0WAVEdata", 16);
    const auto r = c.Post("/transcribe", httplib::Headers{{"Authorization", "Bearer " + tokens->pair.access}},
                          upload(wav));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(Json::parse(r->body),
              Json::parse(R"({"raw_text":"go forward ten meters","text":"Go forward ten meters.",)"
                          R"("engine":"pocketsphinx"})"));
    {
        std::lock_guard lock(transcriber.mutex);
        EXPECT_EQ(transcriber.last.wav, wav) << "the bytes arrive unchanged, NUL bytes included";
        EXPECT_EQ(transcriber.last.language, "en");
        EXPECT_EQ(transcriber.last.polish, "true");
        EXPECT_EQ(transcriber.last.engine, "pocketsphinx");
        EXPECT_EQ(transcriber.last.duration, "1.5");
        EXPECT_EQ(transcriber.last.words, (std::vector<service::WordEntry>{{"Kaat", {"kat"}}}));
    }
    // The log line is written once the answer has gone out.
    EXPECT_TRUE(poll_until(
        [&] {
            const auto lines = log_lines();
            return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
                return l.find("POST /transcribe 200 ") == 0 &&
                       l.find("engine=pocketsphinx") != std::string::npos;
            });
        },
        std::chrono::seconds(5)));
    const auto lines = log_lines();
    for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr("forward")));

    transcriber.outcome = {422, "", "", "Geen herkenner voor de taal \"fr\".", "pocketsphinx"};
    const auto refused = c.Post(
        "/transcribe", httplib::Headers{{"Authorization", "Bearer " + tokens->pair.access}}, upload(wav));
    EXPECT_EQ(refused->status, 422);
    EXPECT_EQ(detail_of(refused), "Geen herkenner voor de taal \"fr\".");

    const auto stranger =
        c.Post("/transcribe", httplib::Headers{{"Authorization", "Bearer nope"}}, upload(wav));
    EXPECT_EQ(stranger->status, 401);
    const auto no_file =
        c.Post("/transcribe", httplib::Headers{{"Authorization", "Bearer " + tokens->pair.access}},
               httplib::MultipartFormDataItems{{"language", "en", "", ""}});
    EXPECT_EQ(no_file->status, 400);
    EXPECT_EQ(transcriber.calls, 2);
}

// Asked before any sign-in; another client's question about an engine reaches the recogniser as sent.
TEST_F(ServiceHttp, TheLanguagesServedAreToldWithoutASignIn) {
    struct Case {
        const char* path;
        service::ServedLanguages served;
        int status;
        const char* body;
        const char* engine;
    };
    const Case cases[] = {
        {"/languages", {"", false, {"en"}}, 200, R"({"every_language":false,"languages":["en"]})", ""},
        {"/languages?engine=whisper",
         {"", true, {}},
         200,
         R"({"every_language":true,"languages":[]})",
         "whisper"},
        {"/languages?engine=kaldi",
         {"Onbekende herkenner.", false, {}},
         400,
         R"({"detail":"Onbekende herkenner."})",
         "kaldi"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(transcriber.mutex);
            transcriber.served = c.served;
        }
        const auto r = httplib::Client(base_url()).Get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_EQ(Json::parse(r->body), Json::parse(c.body)) << c.path;
        std::lock_guard lock(transcriber.mutex);
        EXPECT_EQ(transcriber.asked_engine, c.engine) << c.path;
    }
}

class BehindHttps : public ServiceFixture {
  protected:
    BehindHttps() : ServiceFixture("", true) {}
};

// Over https the session cookie can be held to this host alone: a plain page on another port of the same
// name can neither read it nor plant one of its own under the prefixed name.
TEST_F(BehindHttps, TheSessionCookieIsSecureAndHostPrefixed) {
    const auto user = accounts->create_first_user(EMAIL, PASSWORD);
    ASSERT_TRUE(user.has_value());
    httplib::Client c(base_url());
    const auto handed = c.Get(("/app?code=" + accounts->issue_handoff_code(user->id)).c_str());
    ASSERT_TRUE(handed);
    const std::string cookie = handed->get_header_value("Set-Cookie");
    EXPECT_EQ(cookie.rfind("__Host-mirla_session=", 0), 0u) << cookie;
    for (const char* attribute :
         {"; Path=/;", "; Secure", "; HttpOnly", "; SameSite=Strict", "; Max-Age=43200"})
        EXPECT_THAT(cookie, HasSubstr(attribute));
    EXPECT_THAT(cookie, Not(HasSubstr("Domain")));
    const std::string session = cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);

    const auto prefixed = c.Get("/app", httplib::Headers{{"Cookie", "__Host-mirla_session=" + session}});
    EXPECT_THAT(prefixed->body, HasSubstr("Ingelogd als"));
    const auto plain = c.Get("/app", httplib::Headers{{"Cookie", "mirla_session=" + session}});
    EXPECT_THAT(plain->body, HasSubstr("action=\"/app/login\"")) << "a cookie without the prefix is not read";
    EXPECT_THAT(plain->get_header_value("Set-Cookie"), HasSubstr("; Secure"))
        << "the form's anti-forgery cookie";
}

class LegacyDirect : public ServiceFixture {
  protected:
    LegacyDirect() : ServiceFixture("vaste-sleutel-123") {}
};

TEST_F(LegacyDirect, TheStaticKeyIsAcceptedForTranscriptionOnly) {
    transcriber.outcome = {200, "hallo", "Hallo.", "", "whisper"};
    httplib::Client c(base_url());
    const auto r = c.Post("/transcribe", httplib::Headers{{"Authorization", "Bearer vaste-sleutel-123"}},
                          upload("RIFF"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(transcriber.last.words.empty());
    EXPECT_EQ(c.Get("/me", httplib::Headers{{"Authorization", "Bearer vaste-sleutel-123"}})->status, 401);
    EXPECT_EQ(
        c.Post("/transcribe", httplib::Headers{{"Authorization", "Bearer vaste-sleutel-12"}}, upload("RIFF"))
            ->status,
        401);
}

// A raw request; the answer's status line, or empty when the connection gave nothing.
std::string status_line(std::uint16_t port, const std::string& request) {
    const std::string answer = raw_exchange(port, request);
    return answer.substr(0, 12);
}

TEST_F(ServiceHttp, BadInputGetsAClearStatusAndTheServiceKeepsServing) {
    sign_in();
    const auto port = static_cast<std::uint16_t>(std::stoi(base_url().substr(base_url().rfind(':') + 1)));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    std::string many_headers;
    for (int i = 0; i < 80; ++i) many_headers += "X-Extra-" + std::to_string(i) + ": x\r\n";
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"malformed JSON",
         "POST /auth/exchange HTTP/1.1\r\n" + host +
             "Content-Type: application/json\r\nContent-Length: 5\r\nConnection: close\r\n\r\n{\"co\"",
         "HTTP/1.1 400"},
        {"unknown code",
         "POST /auth/exchange HTTP/1.1\r\n" + host +
             "Content-Length: 14\r\nConnection: close\r\n\r\n{\"code\":\"abc\"}",
         "HTTP/1.1 401"},
        {"JSON over 64 KiB",
         "POST /corrections HTTP/1.1\r\n" + host + "Content-Length: 70000\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 413"},
        {"upload over 16 MiB",
         "POST /transcribe HTTP/1.1\r\n" + host + "Content-Length: 17000000\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 413"},
        {"too many headers", "GET /me HTTP/1.1\r\n" + host + many_headers + "Connection: close\r\n\r\n",
         "HTTP/1.1 431"},
        {"foreign redirect_uri",
         "GET /login?redirect_uri=http%3A%2F%2Fevil.example%2Fcb HTTP/1.1\r\n" + host +
             "Connection: close\r\n\r\n",
         "HTTP/1.1 400"},
        {"redirect_uri on another path",
         "GET /login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fx HTTP/1.1\r\n" + host +
             "Connection: close\r\n\r\n",
         "HTTP/1.1 400"},
        {"unknown path", "GET /nope HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", "HTTP/1.1 404"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_line(port, c.request), c.status) << c.what;

    // A form posted from another site carries its own Origin and no matching anti-forgery token.
    httplib::Client c(base_url());
    const auto page = c.Get("/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb");
    ASSERT_TRUE(page);
    std::string cookie = page->get_header_value("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    const httplib::Params form{{"redirect_uri", "http://127.0.0.1:5000/cb"},
                               {"csrf", form_field(page->body, "csrf")},
                               {"email", EMAIL},
                               {"password", PASSWORD}};
    const auto cross_site =
        c.Post("/login", httplib::Headers{{"Origin", "http://evil.example"}, {"Cookie", cookie}}, form);
    EXPECT_EQ(cross_site->status, 403);
    EXPECT_FALSE(cross_site->has_header("Location"));
    const auto no_token = c.Post("/login", httplib::Headers{{"Origin", base_url()}}, form);
    EXPECT_EQ(no_token->status, 403) << "the cookie is missing";
    const auto same_site =
        c.Post("/login", httplib::Headers{{"Origin", base_url()}, {"Cookie", cookie}}, form);
    EXPECT_EQ(same_site->status, 303) << "the same form from the service's own page works";
    EXPECT_THAT(same_site->get_header_value("Location"), HasSubstr("http://127.0.0.1:5000/cb?code="));

    EXPECT_EQ(account->fetch_email(), EMAIL) << "still serving";
    EXPECT_EQ(storage->user_count(), 1) << "database intact";
}

TEST_F(ServiceHttp, WrongPasswordIsRefusedAndGuessingSlowsDown) {
    sign_in();
    httplib::Client c(base_url());
    const auto page = c.Get("/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb");
    std::string cookie = page->get_header_value("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    const httplib::Params wrong{{"redirect_uri", "http://127.0.0.1:5000/cb"},
                                {"csrf", form_field(page->body, "csrf")},
                                {"email", EMAIL},
                                {"password", "fout"}};
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i)
        statuses.push_back(
            c.Post("/login", httplib::Headers{{"Origin", base_url()}, {"Cookie", cookie}}, wrong)->status);
    EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 429, 429}));
    const auto last = c.Post("/login", httplib::Headers{{"Origin", base_url()}, {"Cookie", cookie}}, wrong);
    EXPECT_THAT(last->body, HasSubstr("Te veel mislukte pogingen"));
    EXPECT_TRUE(last->has_header("Retry-After"));
}

// A page on rebind.example whose name was turned to the service's address after it loaded: to the browser
// the sign-in form is then that page's own, so the form, its cookie and its post all carry that name.
TEST_F(ServiceHttp, APageUnderAnotherNameCannotCreateTheFirstAccount) {
    const std::string rebound = "rebind.example:" + std::to_string(port());
    const std::string page = raw_exchange(
        port(), "GET /login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb HTTP/1.1\r\nHost: " + rebound +
                    "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(page.substr(0, 12), "HTTP/1.1 421");
    EXPECT_EQ(page.find("Account aanmaken"), std::string::npos);

    const std::string post =
        raw_signin_post(signin_form(), rebound, "http://" + rebound,
                        "email=eve%40example.nl&password=overgenomen&password2=overgenomen");
    EXPECT_EQ(raw_exchange(port(), post).substr(0, 12), "HTTP/1.1 421");
    EXPECT_EQ(storage->user_count(), 0) << "the service is still nobody's";
    EXPECT_EQ(raw_exchange(port(), "GET /ingelogd HTTP/1.1\r\nConnection: close\r\n\r\n").substr(0, 12),
              "HTTP/1.1 421")
        << "a request without a host names nothing this service answers to";
    sign_in();
    EXPECT_EQ(account->fetch_email(), EMAIL) << "the loopback address still serves";
}

// A public service prints a setup code in its log; the form that creates the first account asks for it.
TEST_F(ServiceHttp, ThePublicServicesFirstAccountNeedsTheSetupCodeFromItsLog) {
    const std::string code = accounts->require_setup_code();
    httplib::Client c(base_url());
    const auto page = c.Get("/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb");
    ASSERT_TRUE(page);
    EXPECT_THAT(page->body, HasSubstr("name=\"instelcode\""));
    std::string cookie = page->get_header_value("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    const auto attempt = [&](const std::string& offered) {
        return c.Post("/login", httplib::Headers{{"Origin", base_url()}, {"Cookie", cookie}},
                      httplib::Params{{"redirect_uri", "http://127.0.0.1:5000/cb"},
                                      {"csrf", form_field(page->body, "csrf")},
                                      {"email", EMAIL},
                                      {"password", PASSWORD},
                                      {"password2", PASSWORD},
                                      {"instelcode", offered}});
    };
    for (const std::string& wrong : {std::string(), code.substr(1), code + "x"}) {
        const auto refused = attempt(wrong);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << wrong;
        EXPECT_THAT(refused->body, HasSubstr("De instelcode klopt niet.")) << wrong;
    }
    EXPECT_EQ(storage->user_count(), 0);
    const auto created = attempt(code);
    EXPECT_EQ(created->status, 303);
    EXPECT_EQ(storage->user_count(), 1);
}

// The attack of a guesser with many addresses: every guess is sent at once, each from its own address, so
// that none of the per-address counts slows it down and only the account's count can.
TEST_F(ServiceHttp, ParallelGuessesFromManyAddressesGetNoMorePasswordChecksThanTheLimit) {
    sign_in();
    const std::string request = raw_signin_post(signin_form(), "127.0.0.1:" + std::to_string(port()),
                                                base_url(), "email=ann%40example.nl&password=fout");
    constexpr int GUESSES = 32;
    std::vector<std::string> statuses(GUESSES);
    std::vector<std::thread> guessers;
    for (int i = 0; i < GUESSES; ++i)
        guessers.emplace_back([&, i] {
            statuses[i] = raw_exchange(port(), request, "127.0.0." + std::to_string(i + 2)).substr(0, 12);
        });
    for (auto& g : guessers) g.join();

    // Every attempt that reaches the password check is counted first, so the count is the number of checks.
    EXPECT_EQ(storage->failures("account:ann@example.nl").count, 5) << "password checks made";
    const auto refused = std::count(statuses.begin(), statuses.end(), "HTTP/1.1 401");
    EXPECT_LE(refused, 4) << "the rest were told to wait";
    EXPECT_EQ(refused + std::count(statuses.begin(), statuses.end(), "HTTP/1.1 429"), GUESSES);
    EXPECT_EQ(account->fetch_email(), EMAIL) << "still serving";
}

}  // namespace
}  // namespace mirla::test

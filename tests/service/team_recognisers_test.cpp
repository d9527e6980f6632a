// The team's recogniser settings end to end over real loopback HTTP: two service instances on one database,
// each with the real transcriber, and Whisper-compatible doubles as upstreams. A change made on instance A's
// page reaches instance B's next dictation; only the administrator reaches the settings; the key is never
// shown; "Verbinding testen" tells each failure apart.
#include <gmock/gmock.h>

#include "fakes/fake_service.h"
#include "service/http/browser_session.h"
#include "service/http/http_service.h"
#include "service/storage/open_storage.h"
#include "service/transcription/shared_recogniser_settings.h"
#include "service/transcription/test_recording.h"
#include "service/transcription/transcriber_factory.h"
#include "support/child_process.h"
#include "support/temp_home.h"

namespace mirla::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Method and path together are the key under which a double gives its answer and keeps its
// requests. The settings hold just the base address; the service adds this path itself.
const char* const ENDPOINT = "POST /v1/audio/transcriptions";

// One instance: its own storage connection, settings, transcriber and HTTP side on a port of its own.
class Instance {
  public:
    // Builds from the storage upwards, since each part refers to earlier ones, and returns once
    // the service answers or five seconds have passed.
    explicit Instance(const std::string& database) : storage_(service::open_storage(database)) {
        // The key file sits beside the database: team/m.sqlite3 gives team/secret.key. Two
        // instances on one database thus share it, and B can send upstream a key that was saved
        // through A.
        const auto folder = std::filesystem::path(database).parent_path();
        settings_ = std::make_unique<service::SharedRecogniserSettings>(
            *storage_, service::RecogniserOverrides{},
            service::KeyFile{(folder / "secret.key").string(), true},
            [this](const std::string& line) { keep(line); });
        service::TranscriberOptions options;
        // Hands over a function and not a copy of the settings, so the transcriber can ask for the
        // current choice again later. That is what lets a change arrive without a restart.
        options.shared_choice = [this] { return settings_->current(); };
        options.upstream_timeout_s = 5;
        transcriber_ = service::make_transcriber(options);
        accounts_ =
            std::make_unique<service::Accounts>(*storage_, service::system_clock(), service::system_random());
        service::RouteContext context{*storage_, *accounts_, *transcriber_,
                                      [this](const std::string& line) { keep(line); }};
        // A plain pointer: the Instance keeps ownership, and settings_ has to outlive http_.
        context.recogniser_settings = settings_.get();
        service::HttpBounds bounds;
        bounds.workers = 2;
        bounds.recogniser_workers = 2;
        http_ = std::make_unique<service::HttpService>(context, bounds);
        // Port 0 lets the system pick a free port, so two instances can run side by side. The
        // throw comes before the thread is started; a running std::thread left unjoined would end
        // the whole program.
        if (!http_->bind("127.0.0.1", 0)) throw std::runtime_error("cannot bind");
        serving_ = std::thread([this] { http_->run(); });
        httplib::Client probe(url());
        // run() works on another thread, so the constructor waits until a request gets through.
        // Any HTTP status will do, because the result converts to true as soon as there is a
        // response.
        poll_until([&] { return static_cast<bool>(probe.Get("/ingelogd")); }, std::chrono::seconds(5));
    }
    // Stopping comes first: run() has to return before join() can.
    ~Instance() {
        http_->stop();
        serving_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(http_->port()); }
    service::Accounts& accounts() { return *accounts_; }
    // Returns a copy made under the lock, so a test can walk through it while the service goes on
    // logging.
    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

  private:
    void keep(const std::string& line) {
        std::lock_guard lock(mutex_);
        log_.push_back(line);
    }
    // Members are destroyed in reverse order, so http_ goes before the accounts, transcriber,
    // settings and storage it was given references or pointers to. Keep that order when adding a
    // part.
    std::unique_ptr<service::Storage> storage_;
    std::unique_ptr<service::SharedRecogniserSettings> settings_;
    std::unique_ptr<service::Transcriber> transcriber_;
    std::unique_ptr<service::Accounts> accounts_;
    std::unique_ptr<service::HttpService> http_;
    std::thread serving_;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// Ann changes settings on instance A, bob dictates through instance B, and `storage` is a third
// connection to the same database, used to see what was really stored.
class TeamRecognisers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Ann must come first, as create_first_user makes the administrator. Sessions are opened
        // directly, without a sign-in, so bob's "x" never has to match a password.
        ann = a.accounts().create_first_user("ann@example.nl", "een-goed-wachtwoord")->id;
        bob = storage->create_user("bob@example.nl", "bob@example.nl", "x", false)->id;
        ann_session = a.accounts().open_session(ann);
        bob_session = a.accounts().open_session(bob);
        // The doubles answer in small letters while the tests wait for "Eerste server": the
        // capital comes from the service, so the text has passed through it.
        first.answer(ENDPOINT, FakeAnswer::json(200, {{"text", "eerste server"}}));
        second.answer(ENDPOINT, FakeAnswer::json(200, {{"text", "tweede server"}}));
    }
    httplib::Result post(const std::string& path, const std::string& session, httplib::Params fields) {
        // The guard is derived from the session itself, which saves fetching a page first. With
        // the same-origin header and the cookie, the post looks like one from the user's own page.
        fields.emplace("csrf", service::session_form_token(session));
        return httplib::Client(a.url()).Post(
            path, {{"Sec-Fetch-Site", "same-origin"}, {"Cookie", "mirla_session=" + session}}, fields);
    }
    std::string page(const std::string& session) {
        const auto r = httplib::Client(a.url()).Get("/app", {{"Cookie", "mirla_session=" + session}});
        return r ? r->body : "";
    }
    // An empty `key` leaves the field blank, which keeps the stored key and does not erase it.
    httplib::Params settings_for(const FakeService& upstream, const std::string& key) {
        return {{"engine", "whisper"},
                {"whisper_url", upstream.base_url()},
                {"api_key", key},
                {"model", "m-team"}};
    }
    // Bob's dictation through instance B, as the client sends it.
    std::string dictate_on_b() {
        // Issues and exchanges a new code on each call, so repeated dictations never reuse one.
        // The address must be the same both times; there is no verifier because the code was
        // issued without a challenge.
        const auto pair =
            b.accounts().exchange(b.accounts().issue_signin_code(bob, "http://127.0.0.1:4000/cb"),
                                  {std::string("http://127.0.0.1:4000/cb"), std::nullopt});
        httplib::MultipartFormDataItems parts = {
            {"file", service::test_recording_wav(), "audio.wav", "audio/wav"},
            {"language", "nl", "", ""},
            {"duration", "1.0", "", ""},
            {"polish", "true", "", ""}};
        const auto r = httplib::Client(b.url()).Post(
            "/transcribe", {{"Authorization", "Bearer " + (pair ? pair->access_token : "")}}, parts);
        // Any failure becomes an empty text, so the caller that polls simply tries again.
        return r && r->status == 200 ? r->body : "";
    }
    bool b_answers_with(const std::string& text) {
        // B may need a moment to see the change, hence up to six seconds of trying. Each try is a
        // complete dictation, so a double can receive several requests; tests therefore look at
        // the last one.
        return poll_until([&] { return dictate_on_b().find(text) != std::string::npos; },
                          std::chrono::seconds(6));
    }

    // Initialised from top to bottom: the folder gives the database path, and that path opens the
    // storage and both instances. Destruction runs the other way, so the instances have stopped
    // before the folder goes.
    TempHome home;
    std::string database = (home.path() / "team" / "m.sqlite3").string();
    std::unique_ptr<service::Storage> storage = service::open_storage(database);
    Instance a{database}, b{database};
    FakeService first, second;
    std::int64_t ann = 0, bob = 0;
    std::string ann_session, bob_session;
};

TEST_F(TeamRecognisers, AChangeOnOneInstanceReachesTheNextDictationOnTheOther) {
    const auto saved = post("/app/spraakherkenning", ann_session, settings_for(first, "sk-team-een"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 303);
    EXPECT_EQ(saved->get_header_value("Location"), "/app#spraakherkenning");
    // Fatal on failure, since without this first dictation there is no request whose key could be
    // examined.
    ASSERT_TRUE(b_answers_with("Eerste server"));
    const auto received = first.requests(ENDPOINT);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().header("Authorization"), "Bearer sk-team-een");

    // Another server with a blank key field: the address changes, and the key saved in the first
    // step goes along to the new server.
    ASSERT_EQ(post("/app/spraakherkenning", ann_session, settings_for(second, ""))->status, 303);
    EXPECT_TRUE(b_answers_with("Tweede server"));
    ASSERT_FALSE(second.requests(ENDPOINT).empty());
    EXPECT_EQ(second.requests(ENDPOINT).back().header("Authorization"), "Bearer sk-team-een")
        << "an empty key field keeps the stored key";
    for (Instance* instance : {&a, &b})
        for (const auto& line : instance->log()) EXPECT_THAT(line, Not(HasSubstr("sk-team")));
}

TEST_F(TeamRecognisers, OnlyTheAdministratorSeesAndChangesTheSettingsAndNeverTheKey) {
    ASSERT_EQ(post("/app/spraakherkenning", ann_session, settings_for(first, "sk-team-een"))->status, 303);
    const std::string admin_page = page(ann_session);
    EXPECT_THAT(admin_page, HasSubstr("<h3>Spraakherkenning</h3>"));
    EXPECT_THAT(admin_page, HasSubstr("Er is een API-sleutel ingesteld."));
    EXPECT_THAT(admin_page, HasSubstr(first.base_url()));
    EXPECT_THAT(admin_page, Not(HasSubstr("sk-team-een")));

    const std::string user_page = page(bob_session);
    EXPECT_THAT(user_page, Not(HasSubstr("<h3>Spraakherkenning</h3>")));
    EXPECT_THAT(user_page, Not(HasSubstr("/app/spraakherkenning")));
    EXPECT_THAT(user_page, Not(HasSubstr(first.base_url()))) << "nor the upstream's address";
    // Saving and testing are guarded separately, so both are tried. Bob's post carries the valid
    // guard of his own session, which leaves his role as the reason for the 403.
    for (const char* path : {"/app/spraakherkenning", "/app/spraakherkenning/testen"}) {
        const auto refused = post(path, bob_session, settings_for(second, "sk-van-bob"));
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 403) << path;
    }
    EXPECT_TRUE(second.requests().empty()) << "bob's test sent nothing";
    // Read from the database and not from a page, so it shows the stored value itself.
    EXPECT_EQ(storage->recogniser_settings().whisper_url, first.base_url()) << "bob changed nothing";
}

TEST_F(TeamRecognisers, ASaveWarnsWhenTheKeyWouldCrossTheNetworkInClearText) {
    // The warning needs three things at once: plain http, a host other than this machine, and a
    // key. The first two rows have them all, with the scheme in capitals and a private 10.x
    // address making no difference; each of the other three lacks exactly one.
    struct Case {
        std::string url, key;
        const char* notice;
    } cases[] = {
        {"http://asr.voorbeeld.nl:9000", "sk-een", "herkenning-onversleuteld"},
        {"HTTP://10.1.2.3/v1", "sk-een", "herkenning-onversleuteld"},
        {"https://asr.voorbeeld.nl", "sk-een", "herkenning-opgeslagen"},
        {"http://127.0.0.1:9000", "sk-een", "herkenning-opgeslagen"},
        {"http://asr.voorbeeld.nl:9000", "", "herkenning-opgeslagen"},
    };
    for (const auto& c : cases) {
        httplib::Params fields = {{"engine", "whisper"}, {"whisper_url", c.url}, {"model", "m"}};
        // The cases share one stored setting. By the last row "sk-een" is still there from the row
        // before, and a blank field would keep it, so the key has to be erased explicitly to get a
        // case without one.
        if (c.key.empty())
            fields.emplace("api_key_wissen", "1");
        else
            fields.emplace("api_key", c.key);
        const auto r = post("/app/spraakherkenning", ann_session, fields);
        ASSERT_TRUE(r) << c.url;
        EXPECT_EQ(r->status, 303) << c.url;
        // The closing semicolon ends the cookie's value, so a longer notice that merely starts the
        // same does not match.
        EXPECT_THAT(r->get_header_value("Set-Cookie"),
                    HasSubstr(std::string("mirla_melding=") + c.notice + ";"))
            << c.url;
        EXPECT_EQ(storage->recogniser_settings().whisper_url, c.url) << "stored either way";
    }
}

TEST_F(TeamRecognisers, TheConnectionTestTellsEachOutcomeInDutch) {
    FakeAnswer plain;
    plain.body = "<html>welkom</html>";
    plain.content_type = "text/html";
    struct Case {
        const char* what;
        // An optional keeps "no server at all" apart from a server that answers with an error.
        std::optional<FakeAnswer> answer;  // none: the upstream's address points nowhere
        const char* shown;
    } cases[] = {
        {"an answer", FakeAnswer::json(200, {{"text", "hallo"}}),
         "Verbinding gelukt. De server hoorde: «hallo»."},
        {"a refused key", FakeAnswer::json(401, {{"error", "bad key"}}), "weigert de API-sleutel (HTTP 401)"},
        {"a forbidden key", FakeAnswer::json(403, {{"error", "no"}}), "weigert de API-sleutel (HTTP 403)"},
        {"an unknown model", FakeAnswer::json(404, {{"error", "model"}}),
         "kent dit adres of dit model niet (HTTP 404)"},
        {"a refused model", FakeAnswer::json(400, {{"error", "model"}}), "(HTTP 400)"},
        {"a redirect", FakeAnswer::json(302, {}), "stuurt door"},
        {"not JSON", plain, "niet met JSON"},
        {"nobody there", std::nullopt, "niet bereikbaar"},
    };
    for (const auto& c : cases) {
        // A new double for each case, so no answer carries over from the case before.
        FakeService upstream;
        std::string url = upstream.base_url();
        if (c.answer)
            upstream.answer(ENDPOINT, *c.answer);
        else
            url = "http://127.0.0.1:1";
        // The values under test travel in the form itself and need not be saved first. The outcome
        // is shown on the returned page, so even a failed connection gives status 200.
        const auto r =
            post("/app/spraakherkenning/testen", ann_session,
                 {{"engine", "whisper"}, {"whisper_url", url}, {"api_key", "sk-test"}, {"model", "m"}});
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 200) << c.what;
        EXPECT_THAT(r->body, HasSubstr(c.shown)) << c.what;
        EXPECT_THAT(r->body, Not(HasSubstr("sk-test"))) << c.what;
    }
    // Refused for its scheme, before the question whether anything listens there comes up.
    const auto scheme = post("/app/spraakherkenning/testen", ann_session,
                             {{"engine", "whisper"}, {"whisper_url", "gopher://127.0.0.1:70"}});
    EXPECT_THAT(scheme->body, HasSubstr("moet met http:// of https:// beginnen"));
    // After nine tests, eight from the table and this last one, the stored settings still equal
    // the defaults.
    EXPECT_EQ(storage->recogniser_settings(), service::RecogniserSettings{}) << "a test stores nothing";
}

}  // namespace
}  // namespace mirla::test

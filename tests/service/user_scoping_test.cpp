// Each user's word list and read-back questions are their own: user B, signed in with a token and a
// browser session of its own, tries every route of the API and every form of the web app on what user A
// has, by A's word and A's question id. Against SQLite and, when the run has one, PostgreSQL.
#include <gmock/gmock.h>

#include "postgres_test_database.h"
#include "service/http/browser_session.h"
#include "service_fixture.h"

namespace mirla::test {
namespace {

using service::VocabQuestion;
using service::WordEntry;
using ::testing::HasSubstr;
using ::testing::Not;

// For PostgreSQL this hands over a freshly emptied database. It is called from the fixture's
// constructor, so it has already run by the time SetUp can skip the test.
std::string database_of(const std::string& engine) {
    return engine == "PostgreSQL" ? empty_postgres_database() : std::string();
}

// Two accounts in one service: SetUp gives A words and questions, and gives B only the means to
// sign in. The helpers api and form act as B alone, so whatever a test sends through them must
// leave A's data as it was.
class UserScoping : public ServiceFixture, public ::testing::WithParamInterface<std::string> {
  protected:
    // GoogleTest sets the parameter before it builds the fixture, which is why GetParam can be
    // read this early.
    UserScoping() : ServiceFixture("", false, "", database_of(GetParam())) {}

    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so no account is made, and GoogleTest then leaves the
        // test body out.
        if (GetParam() == "PostgreSQL" && !std::getenv("MIRLA_TEST_POSTGRES_URL"))
            GTEST_SKIP() << "no PostgreSQL server: run through with_postgres.sh";
        ServiceFixture::SetUp();
        a = accounts->create_first_user("ann@example.nl", "een-goed-wachtwoord")->id;
        b = accounts->add_member("bob@example.nl", service::NewUserWay::temporary_password)->user.id;
        // The callback ignores the entry it is handed and returns a whole new one. The key is the
        // word in lower case, while the entry keeps its capitals.
        storage->save_word(a, "mirla", [](const auto&) { return WordEntry{"Mirla", {"mierla", "mirra"}}; });
        storage->save_word(a, "kaat", [](const auto&) { return WordEntry{"Kaat", {"kat"}}; });
        // B later posts an edit with this same change, vrijdag to Vrydag, so both users touch the
        // same pair of words.
        storage->add_question(a, "vrijdag", "Vrydag", now);
        storage->add_question(a, "anne", "Anne", now);
        bob_access =
            accounts->exchange(accounts->issue_signin_code(b, "http://127.0.0.1:5000/cb"))->access_token;
        bob_session = accounts->open_session(b);
    }

    // Any method but GET is sent as a POST, and a GET drops the body. Each call has its own
    // client, so nothing but the token ties the calls together.
    httplib::Result api(const std::string& method, const std::string& path, const std::string& body) {
        httplib::Client c(base_url());
        const httplib::Headers h{{"Authorization", "Bearer " + bob_access}};
        return method == "GET" ? c.Get(path, h) : c.Post(path, h, body, "application/json");
    }
    // The fields are taken by value because the form token is added to them here. That token is
    // made from B's session, so it belongs with the cookie sent below.
    httplib::Result form(const std::string& path, httplib::Params fields) {
        fields.emplace("csrf", service::session_form_token(bob_session));
        return httplib::Client(base_url())
            .Post(path, {{"Sec-Fetch-Site", "same-origin"}, {"Cookie", "mirla_session=" + bob_session}},
                  fields);
    }

    std::int64_t a = 0, b = 0;
    std::string bob_access, bob_session;
};

// The steps build on each other: the API calls give B a list, the forms change it, and the page
// and the dictation then read what is left. A's data is compared only at the end, after all of B's
// attempts.
TEST_P(UserScoping, UserBNeverReadsOrChangesTheWordsOrQuestionsOfUserA) {
    // Both copies are taken before B sends anything, as they are what the end of the test compares
    // with.
    const std::vector<WordEntry> a_words = storage->words(a);
    const std::vector<VocabQuestion> a_questions = storage->questions(a);
    const std::string a_question = std::to_string(a_questions.at(0).id);

    // The three reads come first, while B has no words yet. The posts then give B Mirla with
    // mirlaa and Kaat with kaad, once with the variants as text and once as a list. Both answer
    // 201, as new entries, although A has those words already.
    struct ApiCase {
        const char *method, *path;
        std::string body;
        int status;
    } api_cases[] = {
        {"GET", "/corrections", "", 200},
        {"GET", "/vocab-questions", "", 200},
        {"GET", "/me", "", 200},
        {"POST", "/corrections", R"({"canonical":"Mirla","variants":"mirlaa"})", 201},
        {"POST", "/corrections", R"({"canonical":"kaat","variants":["kaad"]})", 201},
        {"POST", "/vocab-questions/edit",
         R"({"ingevoegd":"op vrijdag kwam Anne","teruggelezen":"op Vrydag kwam Anne"})", 200},
    };
    for (const auto& c : api_cases) {
        const auto r = api(c.method, c.path, c.body);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.method << " " << c.path << ": " << r->body;
        // The quotes around kat make it match only as a whole JSON string. Anne also stands in the
        // text B posts to the edit route, so that reply may not repeat the unchanged words either.
        for (const char* of_a : {"mierla", "mirra", "\"kat\"", "ann@example.nl", "Anne"})
            EXPECT_THAT(r->body, Not(HasSubstr(of_a))) << c.method << " " << c.path;
    }

    // The order of the rows matters. Kaat gains kaatje and becomes Kate; Mirla is deleted, so the
    // next three rows find nothing of B's although A still has a Mirla, and then B adds it anew.
    // The last two rows send ids of A's questions and are told the question is gone.
    struct FormCase {
        const char* path;
        httplib::Params fields;
        const char* notice;  // what B is told: B's own entry changed, or nothing of B's was there
    } form_cases[] = {
        {"/app/woorden/variant-toevoegen", {{"canonical", "Kaat"}, {"variant", "kaatje"}}, "bijgewerkt"},
        {"/app/woorden/variant-verwijderen", {{"canonical", "Mirla"}, {"variant", "mierla"}}, "bijgewerkt"},
        {"/app/woorden/hernoemen", {{"canonical", "Kaat"}, {"nieuw", "Kate"}}, "bijgewerkt"},
        {"/app/woorden/verwijderen", {{"canonical", "Mirla"}}, "verwijderd"},
        {"/app/woorden/verwijderen", {{"canonical", "Mirla"}}, "onbekend"},
        {"/app/woorden/hernoemen", {{"canonical", "Mirla"}, {"nieuw", "Merel"}}, "onbekend"},
        {"/app/woorden/variant-toevoegen", {{"canonical", "Mirla"}, {"variant", "mirl"}}, "onbekend"},
        {"/app/woorden/toevoegen", {{"canonical", "Mirla"}, {"variants", "mierla"}}, "toegevoegd"},
        {"/app/vragen/onthouden", {{"id", a_question}}, "vraag-weg"},
        {"/app/vragen/negeren", {{"id", std::to_string(a_questions.at(1).id)}}, "vraag-weg"},
    };
    for (const auto& c : form_cases) {
        const auto r = form(c.path, c.fields);
        ASSERT_TRUE(r) << c.path;
        // A refused form redirects just like an accepted one, so only the notice in the cookie
        // tells them apart.
        EXPECT_EQ(r->status, 303) << c.path;
        // The closing semicolon pins the end of the value, so a longer notice that merely starts
        // the same does not pass.
        EXPECT_THAT(r->get_header_value("Set-Cookie"),
                    HasSubstr(std::string("mirla_melding=") + c.notice + ";"))
            << c.path << " " << c.fields.begin()->second;
    }
    const auto page = httplib::Client(base_url()).Get("/app", {{"Cookie", "mirla_session=" + bob_session}});
    EXPECT_THAT(page->body, HasSubstr("Ingelogd als <strong>bob@example.nl</strong>"));
    // A's variant mierla is not looked for here, because B has added the same form by now.
    for (const std::string& of_a :
         {std::string("mirra"), std::string("«anne»"), "value=\"" + a_question + "\""})
        EXPECT_THAT(page->body, Not(HasSubstr(of_a)));

    transcriber.outcome = {200, "mierla", "mierla", "", "pocketsphinx"};
    // The length of 16 is needed: built from the literal alone, the string would stop at the first
    // zero byte and hold just RIFF.
    const auto dictated =
        httplib::Client(base_url())
            .Post("/transcribe", {{"Authorization", "Bearer " + bob_access}},
                  httplib::MultipartFormDataItems{
                      {"file", std::string("RIFF\0\0\0\0WAVEdata", 16), "a.wav", "audio/wav"},
                      {"language", "en", "", ""}});
    ASSERT_TRUE(dictated);
    EXPECT_EQ(dictated->status, 200);
    {
        // The service's own thread writes this record, so it is read under the same mutex.
        std::lock_guard lock(transcriber.mutex);
        EXPECT_EQ(transcriber.last.words, storage->words(b)) << "B's dictation uses B's list only";
    }

    EXPECT_EQ(storage->words(a), a_words) << "A's word list is as it was";
    EXPECT_EQ(storage->questions(a).size(), a_questions.size());
    for (std::size_t i = 0; i < a_questions.size(); ++i)
        EXPECT_EQ(storage->questions(a)[i].id, a_questions[i].id) << "A's questions are all there";
    // Kate carries kaad from the API and kaatje from the form. Mirla holds only mierla, since
    // mirlaa went when the entry was deleted.
    EXPECT_EQ(storage->words(b),
              (std::vector<WordEntry>{{"Kate", {"kaad", "kaatje"}}, {"Mirla", {"mierla"}}}))
        << "B changed only B's own list";
}

// The parameter doubles as the test's name, so it may hold only letters, digits and underscores.
// The fixture compares it with the exact text PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, UserScoping, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace mirla::test

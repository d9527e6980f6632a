// The team's recogniser settings against real SQLite files and real key files: what the database holds of
// the key, what the page is told, the command line's overrides and how soon another instance sees a change.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "service/storage/open_storage.h"
#include "service/transcription/shared_recogniser_settings.h"
#include "support/temp_home.h"

namespace mirla::service {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* KEY_HEX = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class TeamSettings : public ::testing::Test {
  protected:
    std::string database() const { return (home.path() / "data" / "m.sqlite3").string(); }
    std::string key_path() const { return (home.path() / "data" / "secret.key").string(); }
    void write_key(const std::string& text, mode_t mode) {
        std::ofstream(key_path()) << text;
        ::chmod(key_path().c_str(), mode);
    }
    std::unique_ptr<SharedRecogniserSettings> instance(
        RecogniserOverrides overrides = {}, KeyFile key = {},
        std::chrono::milliseconds max_age = std::chrono::seconds(2)) {
        return std::make_unique<SharedRecogniserSettings>(
            *storage, std::move(overrides), key.path.empty() ? KeyFile{key_path(), true} : key,
            [this](const std::string& line) { log.push_back(line); }, max_age);
    }
    RecogniserChange change(std::string key = "sk-geheim-123") const {
        return RecogniserChange{"whisper", "https://asr.example.nl/v1", std::move(key), "large-v3", false};
    }

    test::TempHome home;
    std::unique_ptr<Storage> storage = open_storage(database());
    std::vector<std::string> log;
};

TEST_F(TeamSettings, TheKeyIsSealedInTheDatabaseUsedByTranscriptionAndOnlySaidToBeSet) {
    const auto settings = instance();
    ASSERT_THAT(settings->store(change()), IsEmpty());

    const RecogniserSettings stored = open_storage(database())->recogniser_settings();
    EXPECT_THAT(stored.sealed_whisper_key, Not(IsEmpty()));
    EXPECT_THAT(stored.sealed_whisper_key, Not(HasSubstr("sk-geheim")));
    std::ifstream file(database(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::ifstream wal(database() + "-wal", std::ios::binary);
    const std::string wal_bytes((std::istreambuf_iterator<char>(wal)), {});
    EXPECT_EQ((bytes + wal_bytes).find("sk-geheim-123"), std::string::npos) << "no clear key on disk";

    struct stat st {};
    ASSERT_EQ(::stat(key_path().c_str(), &st), 0) << "the desktop's key file is made on first need";
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const RecogniserChoice used = settings->current();
    EXPECT_EQ(used.whisper_key, "sk-geheim-123");
    EXPECT_EQ(used.whisper_url, "https://asr.example.nl/v1");
    EXPECT_EQ(used.whisper_model, "large-v3");
    const RecogniserSettingsView shown = settings->view();
    EXPECT_TRUE(shown.key_set);
    EXPECT_EQ(shown.whisper_url, "https://asr.example.nl/v1");

    ASSERT_THAT(settings->store(change("")), IsEmpty());
    EXPECT_EQ(settings->current().whisper_key, "sk-geheim-123") << "an empty field keeps the key";
    RecogniserChange clear = change("");
    clear.clear_key = true;
    ASSERT_THAT(settings->store(clear), IsEmpty());
    EXPECT_EQ(settings->current().whisper_key, "");
    EXPECT_FALSE(settings->view().key_set);
    for (const auto& line : log) EXPECT_THAT(line, Not(HasSubstr("sk-geheim"))) << "never logged";
}

TEST_F(TeamSettings, AKeyFileThatCannotBeUsedStoresNothingAndSaysWhy) {
    struct Case {
        const char* what;
        KeyFile file;
        std::function<void()> prepare;
        const char* logged;
    } cases[] = {
        {"a team's file that is missing", {key_path(), false}, [] {}, "niet lezen"},
        {"readable by others", {key_path(), false}, [&] { write_key(KEY_HEX, 0644); }, "ook voor anderen"},
        {"not a key", {key_path(), false}, [&] { write_key("geheim\n", 0600); }, "64 hexadecimale"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(key_path());
        c.prepare();
        log.clear();
        const std::string refused = instance({}, c.file)->store(change());
        EXPECT_THAT(refused, HasSubstr("kan niet veilig worden opgeslagen")) << c.what;
        EXPECT_EQ(storage->recogniser_settings(), RecogniserSettings{}) << c.what << ": nothing stored";
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_THAT(log[0], HasSubstr(c.logged)) << c.what;
    }
    std::filesystem::remove(key_path());
    write_key(std::string(KEY_HEX) + "\n", 0600);
    EXPECT_THAT(instance({}, {key_path(), false})->store(change()), IsEmpty()) << "a team's good file";
}

TEST_F(TeamSettings, ASealedKeyFromAnotherKeyFileIsNotUsedAndLoggedOnce) {
    ASSERT_THAT(instance()->store(change()), IsEmpty());
    std::filesystem::remove(key_path());
    write_key(std::string(64, 'a'), 0600);
    const auto other = instance({}, {key_path(), false}, std::chrono::milliseconds(0));
    EXPECT_EQ(other->current().whisper_key, "");
    EXPECT_EQ(other->current().whisper_url, "https://asr.example.nl/v1") << "the rest still holds";
    ASSERT_EQ(log.size(), 1u) << "once, not at every read";
    EXPECT_THAT(log[0], HasSubstr("een ander"));
}

TEST_F(TeamSettings, TheCommandLineWinsAndItsFieldsStayAsStored) {
    ASSERT_THAT(instance()->store(change()), IsEmpty());
    const auto fixed =
        instance(RecogniserOverrides{"pocketsphinx", std::nullopt, "sk-van-de-opdrachtregel", std::nullopt});
    EXPECT_EQ(fixed->current().default_engine, "pocketsphinx");
    EXPECT_EQ(fixed->current().whisper_key, "sk-van-de-opdrachtregel");
    EXPECT_EQ(fixed->current().whisper_url, "https://asr.example.nl/v1");
    const RecogniserSettingsView shown = fixed->view();
    EXPECT_TRUE(shown.engine_fixed && shown.key_fixed);
    EXPECT_FALSE(shown.url_fixed || shown.model_fixed);

    // The form leaves fixed fields out; storing through this instance keeps what the database holds.
    RecogniserChange posted{"", "https://ander.example.nl", "", "base", false};
    ASSERT_THAT(fixed->store(posted), IsEmpty());
    const RecogniserChoice elsewhere = instance()->current();
    EXPECT_EQ(elsewhere.default_engine, "whisper");
    EXPECT_EQ(elsewhere.whisper_key, "sk-geheim-123");
    EXPECT_EQ(elsewhere.whisper_url, "https://ander.example.nl");
}

TEST_F(TeamSettings, BadFormsAreRefusedInDutchAndChangeNothing) {
    struct Case {
        RecogniserChange change;
        const char* refusal;
    } cases[] = {
        {{"deepspeech", "", "", "", false}, "Kies een herkenner"},
        {{"whisper", "ftp://asr.example.nl", "", "", false}, "http:// of https://"},
        {{"whisper", "file:///etc/passwd", "", "", false}, "http:// of https://"},
        {{"whisper", "https://asr.example.nl/a b", "", "", false}, "spaties"},
        {{"whisper", "https:///v1", "", "", false}, "mist de naam"},
        {{"whisper", "https://asr.example.nl", "", std::string(201, 'm'), false}, "te lang"},
    };
    const auto settings = instance();
    for (const auto& c : cases) {
        EXPECT_THAT(settings->store(c.change), HasSubstr(c.refusal)) << c.change.whisper_url;
        EXPECT_EQ(storage->recogniser_settings(), RecogniserSettings{}) << c.change.whisper_url;
    }
}

TEST_F(TeamSettings, AnotherInstanceSeesTheChangeWithinItsReadingInterval) {
    const auto other_storage = open_storage(database());
    SharedRecogniserSettings other(
        *other_storage, {}, {key_path(), true}, [](const std::string&) {}, std::chrono::milliseconds(300));
    EXPECT_EQ(other.current().whisper_url, "");
    ASSERT_THAT(instance()->store(change()), IsEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(other.current().whisper_url, "https://asr.example.nl/v1");
    EXPECT_EQ(other.current().whisper_key, "sk-geheim-123");
}

TEST_F(TeamSettings, ThePageOnAnotherInstanceShowsAChangeAtOnce) {
    const auto other_storage = open_storage(database());
    SharedRecogniserSettings other(
        *other_storage, {}, {key_path(), true}, [](const std::string&) {}, std::chrono::seconds(60));
    EXPECT_EQ(other.view().whisper_url, "");
    EXPECT_EQ(other.current().whisper_url, "");
    ASSERT_THAT(instance()->store(change()), IsEmpty());
    const RecogniserSettingsView shown = other.view();
    EXPECT_EQ(shown.whisper_url, "https://asr.example.nl/v1");
    EXPECT_EQ(shown.whisper_model, "large-v3");
    EXPECT_TRUE(shown.key_set);
}

}  // namespace
}  // namespace mirla::service

// The switch "Leren van mijn verbeteringen" and the focus watch on a pill, with a fake accessibility
// client whose focused field the test sets, against the fake service.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <sstream>

#include "engine/engine_test_access.h"
#include "next_window.h"
#include "pill_rig.h"
#include "readback/consent.h"
#include "readback/question_notice.h"
#include "readback/readback_pair.h"
#include "settings/settings_file.h"
#include "support/child_process.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::NextWindow;
using test::PillRig;
using test::Situation;

// The focused field's state, shared between the test and the watch's thread.
struct FieldState {
    // Guards the fields below as soon as a rig runs. Before the rig exists there is no watch
    // thread, so a test may set them without the lock.
    std::mutex mutex;
    std::string content = "hallo wereld";
    bool focused = true;
    bool password = false;
    // Counts calls of value() only, so it tells whether the content itself was taken from the
    // field.
    int reads = 0;
};

// All elements point to the same state, so one that the watch already holds sees later changes by
// the test. Type, id, name and window are fixed, which keeps it the same field whatever its
// content becomes.
struct SharedFieldElement final : UiElement {
    explicit SharedFieldElement(std::shared_ptr<FieldState> s) : state(std::move(s)) {}
    std::string control_type_name() override { return "EditControl"; }
    std::string automation_id() override { return "veld"; }
    std::string name() override { return ""; }
    std::uint64_t native_window_handle() override { return 1; }
    std::optional<bool> value_is_read_only() override { return false; }
    std::optional<std::string> value() override {
        std::lock_guard lock(state->mutex);
        ++state->reads;
        return state->content;
    }
    std::optional<std::uint32_t> legacy_state() override { return std::nullopt; }
    std::optional<std::string> document_text(std::size_t) override { return std::nullopt; }
    std::optional<TextExtent> text_extent() override {
        std::lock_guard lock(state->mutex);
        // Gives the length without raising `reads`, so measuring the field does not count as
        // reading it.
        return TextExtent{character_count(state->content), std::nullopt, 0};
    }
    bool is_password() override {
        std::lock_guard lock(state->mutex);
        return state->password;
    }
    // Takes no lock itself: is_password() does, and locking this mutex twice on one thread would
    // deadlock.
    bool is_password_direct() override { return is_password(); }
    std::shared_ptr<FieldState> state;
};

struct SharedFieldClient final : UiAutomationClient {
    explicit SharedFieldClient(std::shared_ptr<FieldState> s) : state(std::move(s)) {}
    std::unique_ptr<UiElement> focused_element() override {
        std::lock_guard lock(state->mutex);
        if (!state->focused) return nullptr;
        return std::make_unique<SharedFieldElement>(state);
    }
    std::shared_ptr<FieldState> state;
};

// The factory holds a shared_ptr, so every client made from it, on whichever thread, shows the
// same field, and the state lives as long as anything uses it.
Situation learning(const std::shared_ptr<FieldState>& field, Situation s) {
    s.uia_client = [field]() -> std::unique_ptr<UiAutomationClient> {
        return std::make_unique<SharedFieldClient>(field);
    };
    return s;
}

// Answers the consent dialog with the button of that text, after noting what it showed.
struct ConsentAnswer {
    // Has to exist before the dialog opens: the tests look at what it noted as soon as
    // _toggle_teruglezen returns.
    explicit ConsentAnswer(const char* button)
        : next(NextWindow::modal, [this, button](QWidget* window) {
              auto* box = qobject_cast<QMessageBox*>(window);
              // A modal window of another kind is closed so that the call that opened it can go
              // on; the title then stays empty and the test's comparison fails.
              if (!box) {
                  window->close();
                  return;
              }
              title = box->windowTitle().toStdString();
              text = box->text().toStdString();
              informative = box->informativeText().toStdString();
              // All labels are collected before any click, because the click ends the dialog.
              for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text().toStdString());
              for (QAbstractButton* b : box->buttons())
                  if (b->text() == button) b->click();
          }) {}
    NextWindow next;
    std::string title, text, informative;
    std::vector<std::string> buttons;
};

// Stands in for an insertion: leaves the text with the engine for the watch to pick up.
void hand_over(Engine& engine, const std::string& text) {
    EngineTestAccess::set_teruglees_tekst(engine, text);
}

// True once the watch has picked up the text. It says nothing about whether the field was read:
// for a password field the text is taken and the field stays unread.
bool handed_over_taken(Engine& engine) { return !EngineTestAccess::teruglees_tekst_waiting(engine); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The seconds are cut off and not rounded, so 7.9 is shown as 7. A wait that is not a number falls
// back to 20.
TEST(ReadbackExplanation, NineLinesWithTheWaitInWholeSeconds) {
    struct Row {
        double wait;
        const char* shown;
    } rows[] = {{20.0, "na 20 seconden"}, {7.9, "na 7 seconden"}, {std::nan(""), "na 20 seconden"}};
    for (const Row& row : rows) {
        const std::string text = teruglees_uitleg(row.wait);
        const std::vector<std::string> lines = lines_of(text);
        ASSERT_EQ(lines.size(), 9u) << row.wait;
        // getline gives the same nine lines with or without a closing newline, so the count above
        // cannot show this.
        EXPECT_NE(text.back(), '\n');
        EXPECT_NE(lines[3].find(row.shown), std::string::npos) << lines[3];
        // rfind from position 0 can match only at the very start, which makes this a "starts with"
        // check.
        EXPECT_EQ(lines[3].rfind("\u2022 Mirla leest het veld waar hij in plakte na ", 0), 0u);
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[7], "");
        EXPECT_EQ(lines[8], "Je kunt dit altijd weer uitzetten in hetzelfde menu.");
    }
}

// Declining has to leave no trace: no setting, no watch and no config file. Switching off later
// saves false but keeps the watch, so accepting a second time must find the same thread id and not
// another thread beside it.
TEST(ReadbackSwitch, DecliningChangesNothingAndAcceptingStartsOneWatch) {
    PillRig rig({.legacy_direct = true});
    ASSERT_FALSE(rig.pill->_watching());
    for (const char* refusal : {"Niet doen"}) {
        ConsentAnswer answer(refusal);
        rig.pill->_toggle_teruglezen();
        ASSERT_TRUE(answer.next.seen());
        EXPECT_EQ(answer.title, "Mirla, leren van je verbeteringen");
        EXPECT_EQ(answer.text, "Leren van mijn verbeteringen aanzetten?");
        EXPECT_EQ(answer.informative, teruglees_uitleg(20.0));
        EXPECT_EQ(answer.buttons, (std::vector<std::string>{"Aanzetten", "Niet doen"}));
    }
    EXPECT_FALSE(rig.settings.teruglees());
    EXPECT_FALSE(rig.pill->_watching());
    EXPECT_FALSE(std::filesystem::exists(config_path()));

    {
        ConsentAnswer answer("Aanzetten");
        rig.pill->_toggle_teruglezen();
    }
    EXPECT_TRUE(rig.settings.teruglees());
    EXPECT_TRUE(rig.pill->_watching());
    // A missing key would give null, which equals neither true nor false, so this check and the
    // one after switching off both prove that the choice was written.
    EXPECT_EQ(_load_config().value("teruglezen", Json()), Json(true));
    const std::thread::id watch = rig.pill->_focus_watch_thread();

    rig.pill->_toggle_teruglezen();  // off at once, no dialog
    EXPECT_FALSE(rig.settings.teruglees());
    EXPECT_EQ(_load_config().value("teruglezen", Json()), Json(false));
    {
        ConsentAnswer answer("Aanzetten");
        rig.pill->_toggle_teruglezen();
    }
    EXPECT_TRUE(rig.settings.teruglees());
    EXPECT_EQ(rig.pill->_focus_watch_thread(), watch) << "a second watch was started";
}

TEST(ReadbackSwitch, WatchStartsAtStartOnlyWithTrayOrLearning) {
    PillRig learning_on({.legacy_direct = true, .teruglees = true});
    EXPECT_TRUE(learning_on.pill->_watching());
    PillRig neither({.legacy_direct = true});
    EXPECT_FALSE(neither.pill->_watching());
    // Without a watch nothing updates the flag, so it has to stay at true, the answer for a field
    // that cannot be judged.
    EXPECT_TRUE(neither.pill->_editable.load());
    // Learning is on here, but without an accessibility client there is nothing to ask for the
    // focus, so no watch starts.
    PillRig no_accessibility({.ui_automation = false, .legacy_direct = true, .teruglees = true});
    EXPECT_FALSE(no_accessibility.pill->_watching());
}

// No wait is set, so the default of 20 seconds holds, which the consent dialog also shows. That is
// longer than the pause and the 10 second poll after it together, so a pair sent in that time
// comes from the focus leaving and not from the wait running out.
TEST(ReadbackWatch, AnEditedFieldIsSentOnceWhenTheFocusLeaves) {
    auto field = std::make_shared<FieldState>();
    PillRig rig(learning(field, {.signed_in = true, .teruglees = true}));
    rig.service.answer("POST /vocab-questions/edit", test::FakeAnswer::json(200, {{"ok", true}}));
    hand_over(*rig.engine, "hallo wereld");
    ASSERT_TRUE(test::poll_until([&] { return handed_over_taken(*rig.engine); }, 10s));
    {
        std::lock_guard lock(field->mutex);
        field->content = "hallo Wereld";
    }
    QTest::qWait(800);  // passes with the focus still in the field
    EXPECT_TRUE(rig.service.requests("POST /vocab-questions/edit").empty());
    {
        std::lock_guard lock(field->mutex);
        field->focused = false;
    }
    ASSERT_TRUE(
        test::poll_until([&] { return !rig.service.requests("POST /vocab-questions/edit").empty(); }, 10s));
    // The poll stops at the first request; this pause gives a second one the time to show itself
    // before the count is checked.
    QTest::qWait(800);
    const auto sent = rig.service.requests("POST /vocab-questions/edit");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole body also catches an extra key. The JSON library sorts keys by name, so
    // the order is fixed.
    EXPECT_EQ(sent[0].json().dump(), R"({"ingevoegd":"hallo wereld","teruggelezen":"hallo Wereld"})");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-token");
    // The count is shared by the whole program. Waiting for zero keeps this send from running on
    // into the next test.
    ASSERT_TRUE(test::poll_until([] { return readback_sends_in_flight() == 0; }, 10s));
}

TEST(ReadbackWatch, ReadButNotSentWhenSignedOutOrInLegacyMode) {
    for (Situation s :
         {Situation{.teruglees = true, .teruglees_wacht = 0.5},
          Situation{.legacy_direct = true, .signed_in = true, .teruglees = true, .teruglees_wacht = 0.5}}) {
        auto field = std::make_shared<FieldState>();
        PillRig rig(learning(field, s));
        hand_over(*rig.engine, "iets anders");
        // The read is waited for first. Without it, an absent request could just mean that the
        // watch had not reached the field yet.
        ASSERT_TRUE(test::poll_until(
            [&] {
                std::lock_guard lock(field->mutex);
                return field->reads > 0;
            },
            10s))
            << "the field was never read";
        QTest::qWait(500);
        EXPECT_TRUE(rig.service.requests("POST /vocab-questions/edit").empty());
        EXPECT_EQ(readback_sends_in_flight(), 0);
    }
}

TEST(ReadbackWatch, NeverReadsAPasswordFieldNorAfterSwitchingOff) {
    struct Row {
        const char* situation;
        bool password;
        bool switch_off;
    } rows[] = {{"password field", true, false}, {"switched off while waiting", false, true}};
    for (const Row& row : rows) {
        auto field = std::make_shared<FieldState>();
        field->password = row.password;
        PillRig rig(learning(field, {.signed_in = true, .teruglees = true, .teruglees_wacht = 0.5}));
        hand_over(*rig.engine, "iets anders");
        ASSERT_TRUE(test::poll_until([&] { return handed_over_taken(*rig.engine); }, 10s)) << row.situation;
        // The pause of 1000 ms is twice the wait of 0.5 seconds, so the moment for reading passes
        // while learning is off. Switching on again must not revive the old text: it has to be
        // dropped, not just postponed.
        if (row.switch_off) {
            rig.pill->_toggle_teruglezen();
            QTest::qWait(1000);
            ConsentAnswer answer("Aanzetten");
            rig.pill->_toggle_teruglezen();
        }
        // Three times the wait, so a read that was still planned would have happened by now.
        QTest::qWait(1500);
        // Declared after the rig and so released before the rig is destroyed; a watch thread that
        // is waiting for this mutex can then still finish.
        std::lock_guard lock(field->mutex);
        EXPECT_EQ(field->reads, 0) << row.situation;
        EXPECT_TRUE(rig.service.requests("POST /vocab-questions/edit").empty()) << row.situation;
    }
}

// A question waits only if the status is 200, the body is a JSON object and "question" is the
// boolean true. The string "true", an array, an empty body or another status gives false, and a
// body that cannot be parsed must not throw.
TEST(ReadbackQuestion, OnlyAnAnswerThatSaysSoMeansAQuestionWaits) {
    struct Row {
        long status;
        const char* body;
        bool waiting;
    } rows[] = {
        {200, R"({"question": true})", true},
        {200, R"({"question": false})", false},
        {200, R"({"ok": true})", false},  // a service that does not tell
        {200, R"({"question": "true"})", false},
        {200, R"([true])", false},
        {200, "", false},
        {500, R"({"question": true})", false},
        {401, R"({"question": true})", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(question_waiting(HttpResponse{row.status, row.body}), row.waiting)
            << row.status << " " << row.body;
}

// The field is edited after each insertion and left to the wait; each pair the service answers with a
// waiting question.
struct QuestionRig {
    explicit QuestionRig(bool tray)
        : rig(learning(field, {.signed_in = true, .teruglees = true, .teruglees_wacht = 0.3})) {
        if (tray) rig.give_tray();
        rig.service.answer("POST /vocab-questions/edit", test::FakeAnswer::json(200, {{"question", true}}));
    }
    // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    void send_edited_pair() {
        // The service keeps earlier requests, so a new pair shows only as a higher count than
        // before.
        const std::size_t before = rig.service.requests("POST /vocab-questions/edit").size();
        {
            // The edit comes before the hand-over: with a wait of 0.3 seconds a later edit could
            // miss the read.
            std::lock_guard lock(field->mutex);
            field->content = "hallo Wereld";
        }
        hand_over(*rig.engine, "hallo wereld");
        ASSERT_TRUE(test::poll_until(
            [&] { return rig.service.requests("POST /vocab-questions/edit").size() > before; }, 10s));
        ASSERT_TRUE(test::poll_until([] { return readback_sends_in_flight() == 0; }, 10s));
        QTest::qWait(100);  // the queued signal reaches the UI thread
    }
    // Declared before `rig`, whose initialiser hands it to learning(); members are built in the
    // order of declaration.
    std::shared_ptr<FieldState> field = std::make_shared<FieldState>();
    PillRig rig;
};

// The search goes on one position after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Three pairs give two reports: the first pair is told, the second falls on the same day and stays
// silent, and the third comes after the rig's clock has moved on by 24 * 3600 = 86400 seconds.
TEST(ReadbackQuestion, AWaitingQuestionIsToldInTheTrayAtMostOnceADay) {
    QuestionRig q(true);
    testing::internal::CaptureStdout();
    ASSERT_NO_FATAL_FAILURE(q.send_edited_pair());
    ASSERT_NO_FATAL_FAILURE(q.send_edited_pair());
    const std::string first_day = local_date(q.rig.now.load());
    q.rig.now = q.rig.now.load() + 24 * 3600;
    ASSERT_NO_FATAL_FAILURE(q.send_edited_pair());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(log, "[OK] vraag in woordenlijst gemeld\n"), 2u) << log;
    // On a day of 25 hours the clock can still show the same local date 86400 seconds later; this
    // check tells that case apart from a report that is missing.
    EXPECT_NE(first_day, local_date(q.rig.now.load()));
    EXPECT_EQ(_load_config().value("woordvraag_gemeld", Json()), Json(local_date(q.rig.now.load())));
}

TEST(ReadbackQuestion, AQuestionToldAlreadyTodayIsNotToldAgainAfterARestart) {
    QuestionRig q(true);
    // Written after the rig was built, so the date has to be looked up in the config when the
    // question comes in; a value remembered from the start would miss it.
    _save_cfg(Json{{"woordvraag_gemeld", local_date(q.rig.now.load())}});
    testing::internal::CaptureStdout();
    ASSERT_NO_FATAL_FAILURE(q.send_edited_pair());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(log, "vraag in woordenlijst"), 0u) << log;
}

// No date is saved, so that a tray that appears later the same day can still tell the question.
TEST(ReadbackQuestion, WithoutATrayTheQuestionIsOnlyLoggedAndNoDayIsUsedUp) {
    QuestionRig q(false);
    testing::internal::CaptureStdout();
    ASSERT_NO_FATAL_FAILURE(q.send_edited_pair());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(log, "[--] vraag in woordenlijst, geen systeemvak om het te melden\n"), 1u) << log;
    // The line about the missing tray ends in "melden" and so does not match; a match would mean
    // that the question was also logged as told.
    EXPECT_EQ(count_of(log, "gemeld\n"), 0u) << log;
    EXPECT_FALSE(_load_config().contains("woordvraag_gemeld"));
}

// The watch samples the field while a dictation is under way and checks it once the keys went out, with
// read-back learning off: a field that does not grow by the text gets one notice and the clipboard keeps
// the text; one that grows gets none, and without a sample from before the keys nothing can be told.
TEST(ArrivalWatch, ASwallowedDictationIsToldOnceAndKeptOnTheClipboard) {
    const struct {
        const char* why;
        bool field_takes_text;
        bool under_way;  // a recording or request ran before the insertion, long enough for a sample
        bool told;
    } cases[] = {
        {"the field shows the text", true, true, false},
        {"the field swallowed it", false, true, true},
        {"no sample from before the keys", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto field = std::make_shared<FieldState>();
        // Six characters. With the eleven of "Hallo daar." a field that takes the text grows to
        // 17, and one that swallows it stays at 6.
        field->content = "Begin.";
        PillRig rig(learning(field, {.legacy_direct = true}));
        // Started by hand, because with learning off and no tray given the pill would not start a
        // watch of its own.
        rig.pill->_start_focus_watch();
        ASSERT_TRUE(rig.pill->_watching());
        // The callback may run on another thread than the test, so the list is written under this
        // lock, and told_now gives a copy made under it.
        std::mutex told_mutex;
        std::vector<std::string> told;
        rig.engine->set_on_error([&](const std::string& text) {
            std::lock_guard lock(told_mutex);
            told.push_back(text);
        });
        const auto told_now = [&] {
            std::lock_guard lock(told_mutex);
            return told;
        };
        if (c.under_way) {
            // The state marks a dictation under way, and 800 ms leave the watch time to sample the
            // length of 6 before the keys go out.
            EngineTestAccess::set_state(*rig.engine, EngineState::processing);
            QTest::qWait(800);
        }
        {
            // _insert runs with the type lock held; the block ends so that the lock is free again
            // before the state returns to idle.
            std::lock_guard guard(EngineTestAccess::type_lock(*rig.engine));
            rig.engine->_insert("Hallo daar.", "kladblok");
        }
        EngineTestAccess::set_state(*rig.engine, EngineState::idle);
        // The text lands only after the state is idle again, so the watch has to allow for a field
        // that is slow to show it.
        if (c.field_takes_text) {
            std::lock_guard lock(field->mutex);
            field->content += "Hallo daar.";
        }
        if (c.told) {
            ASSERT_TRUE(test::poll_until([&] { return !told_now().empty(); }, 5s));
        }
        // Serves both outcomes: a notice that should not come gets time to appear, and so does a
        // second one after the expected first.
        QTest::qWait(1200);
        EXPECT_EQ(told_now(),
                  c.told
                      ? std::vector<std::string>{"De tekst is niet aangekomen in kladblok; hij staat op het "
                                                 "klembord, Ctrl+V plakt hem."}
                      : std::vector<std::string>{});
        // The clipboard holds the dictated text in all three cases, so the text alone proves
        // nothing; the count shows whether it was deliberately kept there.
        EXPECT_EQ(rig.desktop.clipboard_keeps(), c.told ? 1 : 0);
        EXPECT_EQ(rig.desktop.clipboard(), "Hallo daar.");
    }
}

}  // namespace
}  // namespace mirla

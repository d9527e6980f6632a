// The history window and the correction flow offscreen, on a pill over the fake desktop, with the
// history file in a temporary home and the word list on the fake service; driven with QTest's mouse and
// key events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "engine/history_format.h"
#include "engine/history_store.h"
#include "history/history_dialog.h"
#include "modal_steps.h"
#include "pill_rig.h"
#include "support/child_process.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::FakeAnswer;
using test::ModalSteps;
using test::PillRig;
using test::Situation;
using Lines = std::vector<std::string>;

// 2025-08-07 12:05 UTC: 14:05 in Amsterdam's summer time.
constexpr double AUGUST_7 = 1754568300.25;

// Local time is the test's own: Central European, whatever the machine says.
class HistoryWindow : public testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The old value is copied at once, because setenv may change the storage that getenv's
        // pointer refers to.
        old_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Europe/Amsterdam", 1);
        // The C library's time conversions take the new zone for certain only after tzset, so it
        // follows the change of TZ here and in TearDown.
        tzset();
    }
    void TearDown() override {
        // An unset TZ and an empty one mean different zones, so a variable that was absent is
        // removed again and not set to "".
        if (old_tz_)
            setenv("TZ", old_tz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> old_tz_;
};

// Callers join rows by plain concatenation, so this relies on history_line ending each row with
// its own line break.
std::string row_line(double ts, const std::string& text) {
    return history_line(Json{{"ts", ts}, {"app", "kate"}, {"text", text}});
}

// What one list item carries: the visible line, the two data roles behind it and whether it can be
// chosen. The timestamps are compared exactly; those with a fraction end in .25, which a double
// holds without rounding.
struct Shown {
    std::string display, text;
    double ts;
    bool selectable;
    bool operator==(const Shown&) const = default;
};

// googletest finds this by argument-dependent lookup and uses it in failure messages; without it a
// Shown would be printed as raw bytes.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << "{" << testing::PrintToString(s.display) << ", " << testing::PrintToString(s.text) << ", " << s.ts
        << (s.selectable ? "" : ", not selectable") << "}";
}

// Reads the items back in list order. A role that an item never got reads as an empty string or 0,
// which is also what the placeholder is expected to give.
std::vector<Shown> shown(const HistoryDialog& dialog) {
    std::vector<Shown> items;
    for (int i = 0; i < dialog.list->count(); ++i) {
        const QListWidgetItem* item = dialog.list->item(i);
        items.push_back(
            {item->text().toStdString(), item->data(HistoryDialog::TEXT_ROLE).toString().toStdString(),
             item->data(HistoryDialog::TS_ROLE).toDouble(), (item->flags() & Qt::ItemIsSelectable) != 0});
    }
    return items;
}

std::string repeated(const std::string& piece, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += piece;
    return text;
}

TEST_F(HistoryWindow, ShowsTheNewestFiftyRowsAsTimeAndPreview) {
    const Shown placeholder{"(nog geen transcripties)", "", 0, false};
    std::string sixty;
    std::vector<Shown> newest_fifty;
    // Row i lies i minutes after 14:05, written oldest first as in the real file; ten more than
    // the window shows.
    for (int i = 0; i < 60; ++i) sixty += row_line(AUGUST_7 + i * 60, "rij " + std::to_string(i));
    // Newest first: rows 59 down to 10 are expected, and the ten oldest, 0 to 9, fall away.
    for (int i = 59; i >= 10; --i) {
        // Minutes counted from 14:00, so that the hour can carry over: row 54 has minute 59 and
        // shows 14:59, row 55 has minute 60 and shows 15:00, row 59 shows 15:04.
        const int minute = 5 + i;
        char time[16];
        std::snprintf(time, sizeof time, "07-08 %02d:%02d", 14 + minute / 60, minute % 60);
        newest_fifty.push_back({std::string(time) + "   rij " + std::to_string(i), "rij " + std::to_string(i),
                                AUGUST_7 + i * 60, true});
    }
    // Outside the basic plane: two UTF-16 units and four bytes each, one code point.
    const std::string e300 = repeated("😀", 300);
    // A case without a value for `file` writes no history file at all, while "" writes an empty
    // one; both must end in the placeholder.
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::vector<Shown> expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, {placeholder}},
        {"an empty file", "", {placeholder}},
        {"sixty rows", sixty, newest_fifty},
        {"300 code points whole, 301 cut",
         row_line(AUGUST_7, e300) + row_line(AUGUST_7 + 1, e300 + "x"),
         {{"07-08 14:05   " + e300 + "…", e300 + "x", AUGUST_7 + 1, true},
          {"07-08 14:05   " + e300, e300, AUGUST_7, true}}},
        {"line breaks shown as spaces, kept in the text",
         row_line(AUGUST_7, "een\ntwee\n\ndrie"),
         {{"07-08 14:05   een twee  drie", "een\ntwee\n\ndrie", AUGUST_7, true}}},
        {"a row without ts, one without text",
         "{\"app\": \"kate\", \"text\": \"zonder tijd\"}\r\n{\"ts\": 1754568300.0, \"app\": \"kate\"}\r\n",
         {{"07-08 14:05   ", "", 1754568300.0, true}, {"01-01 01:00   zonder tijd", "zonder tijd", 0, true}}},
    };
    // Each case has its own rig and thus its own home. The file has to be there before the dialog
    // is constructed, since the list is read straight afterwards, without show() or an event loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PillRig rig;
        if (c.file) rig.home.write(".dictation-history.jsonl", *c.file);
        HistoryDialog dialog(rig.pill->history);
        EXPECT_EQ(shown(dialog), c.expected);
    }
}

TEST_F(HistoryWindow, LooksAsTheHouseStyleSays) {
    PillRig rig;
    HistoryDialog dialog(rig.pill->history);
    EXPECT_EQ(dialog.windowTitle(), "Transcriptiegeschiedenis");
    EXPECT_EQ(dialog.size(), QSize(470, 380));
    EXPECT_EQ(dialog.parentWidget(), rig.pill.get());
    // Wrapping is on while eliding and the horizontal bar are off, so a long preview runs over
    // several lines; Adjust lays the items out again when the window changes width.
    EXPECT_TRUE(dialog.list->wordWrap());
    EXPECT_EQ(dialog.list->textElideMode(), Qt::ElideNone);
    EXPECT_EQ(dialog.list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(dialog.list->resizeMode(), QListView::Adjust);
    Lines buttons;
    for (const QPushButton* b : dialog.findChildren<QPushButton*>())
        buttons.push_back(b->text().toStdString());
    // The whole list is compared, so an extra button or another order fails as well as a changed
    // text.
    EXPECT_EQ(buttons, (Lines{"Verbeteren en onthouden", "Kopieer", "Plak"}));
    // The rules are looked up as literal text: changing only the spacing inside one of them in the
    // style sheet fails this test too.
    for (const char* rule :
         {"QDialog { background:#1b1c1e; }", "QListWidget::item:selected { background:#3b6cf2; }",
          "QPushButton:hover { background:#2f59cc; }"})
        EXPECT_TRUE(dialog.styleSheet().contains(rule)) << rule;
}

// Gives the first button whose text matches exactly. A miss is recorded with ADD_FAILURE because
// the ASSERT macros return without a value and so cannot be used in a function that returns a
// pointer.
QPushButton* button(QWidget* window, const char* text) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

// visualItemRect gives viewport coordinates, so the events go to the list's viewport and not to
// the list itself.
void click_item(HistoryDialog& dialog, int row, bool twice = false) {
    const QPoint at = dialog.list->visualItemRect(dialog.list->item(row)).center();
    // A double click is a click and then the second press that the platform reports as a double click.
    QTest::mouseClick(dialog.list->viewport(), Qt::LeftButton, {}, at);
    if (twice) QTest::mouseDClick(dialog.list->viewport(), Qt::LeftButton, {}, at);
}

TEST_F(HistoryWindow, PasteAndCopyUseTheChosenTextAfterClosing) {
    using K = FakeDesktop::Keystrokes;
    // `act` is everything the user does after the window shows; `clipboard` and `keystrokes` are
    // what the desktop must hold afterwards. Copying leaves the keystrokes empty, pasting fills
    // both.
    struct Case {
        const char* name;
        std::function<void(HistoryDialog&)> act;
        std::string clipboard;
        std::vector<K> keystrokes;
    };
    const Case cases[] = {
        {"Kopieer",
         [](HistoryDialog& d) { click_item(d, 1), click(button(&d, "Kopieer")); },
         "eerste\nregel",
         {}},
        {"Plak",
         [](HistoryDialog& d) { click_item(d, 0), click(button(&d, "Plak")); },
         "tweede",
         {{K::paste, "tweede"}}},
        {"double click",
         [](HistoryDialog& d) { click_item(d, 1, true); },
         "eerste\nregel",
         {{K::paste, "eerste\nregel"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PillRig rig;
        // The file runs from old to new and the list from new to old, so row 0 is "tweede" and row
        // 1 is "eerste\nregel", line break included.
        rig.home.write(".dictation-history.jsonl",
                       row_line(AUGUST_7, "eerste\nregel") + row_line(AUGUST_7 + 9, "tweede"));
        HistoryDialog dialog(rig.pill->history);
        dialog.show();
        c.act(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The paste may arrive some time after the window has closed, so it is waited for. A copy
        // has no keystrokes to wait for.
        if (!c.keystrokes.empty()) {
            EXPECT_TRUE(test::poll_until([&] { return !rig.desktop.keystrokes().empty(); }, 5s));
        }
        EXPECT_EQ(rig.desktop.clipboard(), c.clipboard);
        // Comparing the whole list also proves that the double click, which sends a single click
        // first, pastes exactly once.
        EXPECT_EQ(rig.desktop.keystrokes(), c.keystrokes);
    }
}

TEST_F(HistoryWindow, NothingChosenOrThePlaceholderDoesNothing) {
    // Two ways to have nothing chosen: a real row that is current but not selected, and a list
    // that holds only the placeholder.
    for (const bool empty_history : {false, true}) {
        SCOPED_TRACE(empty_history ? "placeholder" : "no selection");
        PillRig rig;
        if (!empty_history) rig.home.write(".dictation-history.jsonl", row_line(AUGUST_7, "tekst"));
        HistoryDialog dialog(rig.pill->history);
        dialog.show();
        // Focus entering the list by keyboard makes its first row current without selecting it; the user
        // has still chosen none.
        if (!empty_history) dialog.list->setCurrentItem(dialog.list->item(0), QItemSelectionModel::NoUpdate);
        // With no steps given, a window that opens is closed and noted, so an empty `seen` below
        // shows that the correction dialog stayed away.
        ModalSteps windows({});
        // Neither a double nor a single click may choose the placeholder, so the buttons pressed
        // next still find no selection.
        if (empty_history) click_item(dialog, 0, true), click_item(dialog, 0);
        for (const char* name : {"Plak", "Kopieer", "Verbeteren en onthouden"}) click(button(&dialog, name));
        // Leaves time for what would come late: a paste that follows the click after a delay, or a
        // window that the 10 ms poll of ModalSteps has yet to see.
        QTest::qWait(250);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(windows.seen, Lines{});
        // Writes are counted because the clipboard's text alone would not give away a write of the
        // placeholder's empty text.
        EXPECT_EQ(rig.desktop.clipboard_writes(), 0);
        EXPECT_TRUE(rig.desktop.keystrokes().empty());
    }
}

// Steps of the correction dialogs, as a user takes them.
ModalSteps::Step type_and_save(const QString& text) {
    // The text is captured by value, since the step runs long after this function has returned.
    return [text](QWidget* window) {
        auto* editor = window->findChild<QTextEdit*>();
        editor->setFocus();
        // Ctrl+A selects the old text, so the first typed key replaces it all; otherwise the new
        // text would be mixed into the old.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        click(button(window, "Opslaan en onthouden"));
    };
}
// Only the pointer is captured, so `name` must outlive the step; the callers pass string literals.
ModalSteps::Step press(const char* name) {
    return [name](QWidget* window) { click(button(window, name)); };
}
// The boxes start out ticked, so one click on each clears it, and "Onthoud" is then pressed with
// no pair left.
ModalSteps::Step untick_all_and_learn() {
    return [](QWidget* window) {
        // On the tick mark itself, at the box's left end.
        for (QCheckBox* box : window->findChildren<QCheckBox*>())
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        click(button(window, "Onthoud"));
    };
}
// Notes whether the wait cursor is gone by the time the outcome shows, and closes the message with Enter.
ModalSteps::Step read_message(bool& wait_cursor_left) {
    // The flag is captured by reference and must outlive the step, so the test declares it before
    // its ModalSteps.
    return [&wait_cursor_left](QWidget* window) {
        wait_cursor_left = QApplication::overrideCursor() != nullptr;
        QTest::keyClick(window, Qt::Key_Return);
    };
}

const std::string BEFORE = "de kat zit op de mat";
const std::string EDIT_TITLE = "Verbeteren en onthouden";
const std::string CONFIRM_TITLE = "Correcties leren";
const std::string SIGN_IN_MESSAGE =
    "Mirla (informatie): Tekst bijgewerkt. Log in om woordcorrecties te laten onthouden voor de volgende "
    "keer.";

TEST_F(HistoryWindow, CorrectingSavesTheTextAndLearnsTheConfirmedPairs) {
    struct Case {
        const char* name;
        Situation situation;
        // False leaves ts out of the row. The correction then shows in the list and can be learnt,
        // but the file is expected to stay as it was.
        bool has_ts;
        // The JSON that GET /corrections answers with: the words the service knows already.
        const char* word_list;
        // A function and not a ready list, because read_message needs a reference to the flag that
        // each run of the loop makes anew.
        std::function<std::vector<ModalSteps::Step>(bool&)> steps;
        Lines windows;
        std::string saved;    // the row's text in the file afterwards
        std::string display;  // the item's display text afterwards
        Lines posted;         // bodies of POST /corrections
        // Expected to be 1 only where pairs are confirmed while signed in and not in legacy direct
        // mode; a flow that ends sooner must not ask the service for anything.
        int word_list_fetches;
    };
    const Situation in{.signed_in = true};
    const Case cases[] = {
        {"signed in: confirmed and learnt",
         in,
         true,
         "[]",
         [](bool& w) {
             // Of the six words only "kat" changed, into "kaat". That gives one pair, posted with
             // the new word as canonical and the old one as variant, and the message counts 1.
             return std::vector{type_and_save("de kaat zit op de mat"), press("Onthoud"), read_message(w)};
         },
         {EDIT_TITLE, CONFIRM_TITLE,
          "Mirla (informatie): 1 woordcorrectie(s) onthouden. Mirla herkent deze de volgende keer."},
         "de kaat zit op de mat",
         "07-08 14:05   de kaat zit op de mat",
         {R"({"canonical":"kaat","variants":"kat"})"},
         1},
        {"every pair known already: the warning",
         in,
         true,
         R"([{"canonical": "Kaat", "variants": "kat"}])",
         [](bool& w) {
             // The service has "Kaat" with variant "kat" and the user typed "kaat": the match
             // ignores case, so nothing is posted and the outcome is the warning, while the edited
             // text stays saved.
             return std::vector{type_and_save("de kaat zit op de mat"), press("Onthoud"), read_message(w)};
         },
         {EDIT_TITLE, CONFIRM_TITLE,
          "Mirla (waarschuwing): Kon de correcties niet opslaan (netwerk of inlog)."},
         "de kaat zit op de mat",
         "07-08 14:05   de kaat zit op de mat",
         {},
         1},
        {"signed out: saved, asked to sign in",
         {},
         true,
         "[]",
         [](bool& w) {
             // No confirmation window comes in between when signed out, so the second step already
             // meets the message.
             return std::vector{type_and_save("de kaat zit op de mat"), read_message(w)};
         },
         {EDIT_TITLE, SIGN_IN_MESSAGE},
         "de kaat zit op de mat",
         "07-08 14:05   de kaat zit op de mat",
         {},
         0},
        {"legacy direct mode: saved, asked to sign in",
         {.legacy_direct = true, .signed_in = true},
         true,
         "[]",
         [](bool& w) {
             // Legacy direct mode outweighs being signed in: the flow is the same as when signed
             // out, without any request to the word list.
             return std::vector{type_and_save("de kaat zit op de mat"), read_message(w)};
         },
         {EDIT_TITLE, SIGN_IN_MESSAGE},
         "de kaat zit op de mat",
         "07-08 14:05   de kaat zit op de mat",
         {},
         0},
        {"every box unticked",
         in,
         true,
         "[]",
         [](bool&) {
             // No step is given for a message, so one that appeared would be noted as unexpected
             // and fail the comparison of windows.
             return std::vector{type_and_save("de kaat zit op het kleed"), untick_all_and_learn()};
         },
         {EDIT_TITLE, CONFIRM_TITLE},
         "de kaat zit op het kleed",
         "07-08 14:05   de kaat zit op het kleed",
         {},
         0},
        {"Niet nu",
         in,
         true,
         "[]",
         [](bool&) {
             // Declining to learn does not undo the edit: the text is saved before the pairs are
             // offered, or at least regardless of the answer.
             return std::vector{type_and_save("de kaat zit op de mat"), press("Niet nu")};
         },
         {EDIT_TITLE, CONFIRM_TITLE},
         "de kaat zit op de mat",
         "07-08 14:05   de kaat zit op de mat",
         {},
         0},
        {"only white space added: nothing saved",
         in,
         true,
         "[]",
         [](bool&) { return std::vector{type_and_save("  de kat zit op de mat   ")}; },
         {EDIT_TITLE},
         BEFORE,
         "07-08 14:05   " + BEFORE,
         {},
         0},
        {"Annuleer",
         in,
         true,
         "[]",
         [](bool&) { return std::vector{press("Annuleer")}; },
         {EDIT_TITLE},
         BEFORE,
         "07-08 14:05   " + BEFORE,
         {},
         0},
        {"case only: saved, no pairs, no message",
         in,
         true,
         "[]",
         [](bool&) { return std::vector{type_and_save("De kat zit op de mat.")}; },
         {EDIT_TITLE},
         "De kat zit op de mat.",
         "07-08 14:05   De kat zit op de mat.",
         {},
         0},
        {"a row without ts: the file stays, the time goes",
         in,
         false,
         "[]",
         [](bool& w) {
             // Learning goes on without a ts. The item's time is left empty, so its display starts
             // with just the three spaces that separate time and text.
             return std::vector{type_and_save("de kaat zit op de mat"), press("Onthoud"), read_message(w)};
         },
         {EDIT_TITLE, CONFIRM_TITLE,
          "Mirla (informatie): 1 woordcorrectie(s) onthouden. Mirla herkent deze de volgende keer."},
         BEFORE,
         "   de kaat zit op de mat",
         {R"({"canonical":"kaat","variants":"kat"})"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PillRig rig(c.situation);
        // The answers are set before the click, because the requests are made while it is still
        // running.
        rig.service.answer("GET /corrections", FakeAnswer::json(200, Json::parse(c.word_list)));
        rig.service.answer("POST /corrections", FakeAnswer::json(201, Json::object()));
        // row_line puts a ts in every row, so the row without one is written out by hand.
        const std::string file =
            c.has_ts ? row_line(AUGUST_7, BEFORE) : "{\"app\": \"kate\", \"text\": \"" + BEFORE + "\"}\r\n";
        rig.home.write(".dictation-history.jsonl", file);
        HistoryDialog dialog(rig.pill->history);
        dialog.show();
        // The correction works on the selected row; without this click the button would do
        // nothing.
        click_item(dialog, 0);

        bool wait_cursor_left = false;
        // This must exist before the button is clicked: the click runs the modal windows and
        // returns only once they have closed, and until then the steps are the only thing that can
        // answer them.
        ModalSteps windows(c.steps(wait_cursor_left));
        click(button(&dialog, "Verbeteren en onthouden"));

        EXPECT_EQ(windows.seen, c.windows);
        // False also when no message came. Where one did, it shows that the wait cursor was gone
        // before the user had to read; the next line checks that none is left at the end.
        EXPECT_FALSE(wait_cursor_left);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(dialog.isVisible()) << "the history window stays open";
        // Read back through the store and not from the list, since the two differ on purpose for
        // the row without ts.
        const std::vector<Json> rows = _load_history();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["text"], c.saved);
        if (!c.has_ts) {
            // A byte-for-byte comparison, so even rewriting the same row in another form would
            // fail.
            EXPECT_EQ(rig.home.read(".dictation-history.jsonl"), file);
        }
        EXPECT_EQ(dialog.list->item(0)->text().toStdString(), c.display);
        Lines posted;
        for (const auto& r : rig.service.requests("POST /corrections")) posted.push_back(r.body);
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(rig.service.requests("GET /corrections").size(),
                  static_cast<std::size_t>(c.word_list_fetches));
    }
}

TEST_F(HistoryWindow, TheCorrectionDialogsTakeOverTheWindowsStyle) {
    PillRig rig({.signed_in = true});
    rig.service.answer("GET /corrections", FakeAnswer::json(200, Json::array()));
    rig.home.write(".dictation-history.jsonl", row_line(AUGUST_7, "bel Peter op, zegt Jan"));
    HistoryDialog dialog(rig.pill->history);
    dialog.show();
    click_item(dialog, 0);
    Lines looks;
    // Records title, size and whether the style sheet equals that of the history window, in one
    // line for each dialog.
    const auto look = [&](QWidget* w) {
        looks.push_back(w->windowTitle().toStdString() + " " + std::to_string(w->width()) + "x" +
                        std::to_string(w->height()) +
                        (w->styleSheet() == dialog.styleSheet() ? " huisstijl" : ""));
    };
    Lines boxes;
    // The look is taken first, because saving closes the dialog.
    ModalSteps windows({[&](QWidget* w) { look(w), type_and_save("bel Pieter op, zegt Jaap")(w); },
                        [&](QWidget* w) {
                            look(w);
                            // The pairs are expected in the order of the text, Peter before Jan,
                            // and ticked from the start.
                            for (const QCheckBox* b : w->findChildren<QCheckBox*>())
                                boxes.push_back(b->text().toStdString() + (b->isChecked() ? " [x]" : " [ ]"));
                            press("Niet nu")(w);
                        }});
    click(button(&dialog, "Verbeteren en onthouden"));
    EXPECT_EQ(looks,
              (Lines{"Verbeteren en onthouden 480x340 huisstijl", "Correcties leren 440x320 huisstijl"}));
    EXPECT_EQ(boxes, (Lines{"«Peter»   →   «Pieter» [x]", "«Jan»   →   «Jaap» [x]"}));
}

TEST_F(HistoryWindow, TheMenuItemOpensItModallyOverThePill) {
    PillRig rig;
    rig.home.write(".dictation-history.jsonl", row_line(AUGUST_7, "tekst"));
    const auto menu = rig.pill->_build_menu();
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Transcriptiegeschiedenis") item = a;
    ASSERT_NE(item, nullptr);
    bool over_pill = false;
    int rows = 0;
    ModalSteps windows({[&](QWidget* w) {
        over_pill = w->parentWidget() == rig.pill.get();
        rows = static_cast<HistoryDialog*>(w)->list->count();
        QTest::keyClick(w, Qt::Key_Escape);
    }});
    // Returns only when the window has closed, which the step's Escape brings about; the values
    // that the step noted can be checked right after.
    item->trigger();
    EXPECT_EQ(windows.seen, Lines{"Transcriptiegeschiedenis"});
    EXPECT_TRUE(over_pill);
    EXPECT_EQ(rows, 1);
}

}  // namespace
}  // namespace mirla

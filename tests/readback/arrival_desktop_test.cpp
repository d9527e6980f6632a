// The arrival check against real applications on a private accessibility bus: dictations go through the
// engine's paste on the X11 backend with restore_clipboard on, and the focus watch checks each one.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_test_access.h"
#include "fakes/fake_audio_system.h"
#include "platform/desktop.h"
#include "readback/arrival_check.h"
#include "readback/focus_watch.h"
#include "readback/qt_field_options.h"
#include "settings/live_settings.h"
#include "support/child_process.h"
#include "support/desktop/desktop_support.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

const std::string kUsers = "van de gebruiker";
const std::string kDictated = "Hallo daar.";

std::string field_window() {
    const char* path = std::getenv("READBACK_FIELD_WINDOW");
    return path ? path : "field_window";
}

ChildProcess::Options qt_field(const std::string& kind) { return test::qt_field_options(kind, "begin"); }

ChildProcess::Options with_args(std::vector<std::string> args) {
    ChildProcess::Options options;
    options.args = std::move(args);
    return options;
}

// Serves events for `time` without looking at the clipboard, which would count as a paste.
void serve_events_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
}

// The watch's own client, counting its looks at the focus and those that found a field it can sample, so
// that a dictation starts only once the watch has seen the field: on a loaded machine a fixed wait ran
// out before the field had the focus on the bus or before a pass sampled it.
class CountingClient : public UiAutomationClient {
  public:
    struct Looks {
        std::atomic<int> any{0};
        std::atomic<int> sampled{0};
    };
    CountingClient(std::unique_ptr<UiAutomationClient> real, Looks& looks)
        : real_(std::move(real)), looks_(looks) {}
    std::unique_ptr<UiElement> focused_element() override {
        std::unique_ptr<UiElement> element = real_->focused_element();
        if (element && sample_field(*element)) ++looks_.sampled;
        ++looks_.any;
        return element;
    }

  private:
    const std::unique_ptr<UiAutomationClient> real_;
    Looks& looks_;
};

// Whether the field the dictation goes to gives the watch a sample: a password field and a terminal do not.
enum class Sampled { yes, no };

class ArrivalOnTheDesktop : public testing::Test {
  protected:
    void SetUp() override {
        ResolvedSettings s;
        s.INSERT_MODE = "paste";
        s.RESTORE_CLIPBOARD = true;
        desktop_->use_paste_options({s.INSERT_PER_APP, true});
        settings_ = std::make_unique<LiveSettings>(s, true);
        engine_ = std::make_unique<Engine>(*settings_, *desktop_, audio_);
        engine_->set_on_error([this](const std::string& text) {
            std::lock_guard lock(told_mutex_);
            told_.push_back(text);
        });
        watch_ = std::make_unique<FocusWatch>(
            *engine_, *settings_,
            [this]() -> std::unique_ptr<UiAutomationClient> {
                std::unique_ptr<UiAutomationClient> real = make_ui_automation_client();
                if (!real) return nullptr;
                return std::make_unique<CountingClient>(std::move(real), looks_);
            },
            [] { return nullptr; }, editable_);
        watch_->_start_focus_watch();
    }

    void TearDown() override { watch_.reset(); }

    // A dictation into `process` once it has the foreground: the user's own content on the clipboard
    // first, the hotkey held until the watch has made two looks at the focus (one of them its sample of the
    // field while recording), then the paste; what the user was told and what the clipboard holds once a
    // restore would long have been done.
    std::pair<std::vector<std::string>, std::string> dictate_into(const std::string& process,
                                                                  Sampled sampled = Sampled::yes) {
        EXPECT_TRUE(test::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return desktop_->active_process_name() == process;
            },
            20s))
            << "foreground: " << desktop_->active_process_name();
        QGuiApplication::clipboard()->setText(QString::fromStdString(kUsers));
        serve_events_for(1500ms);  // the field gets the focus and the bus hears of it
        EngineTestAccess::set_state(*engine_, EngineState::recording);
        std::atomic<int>& looks = sampled == Sampled::yes ? looks_.sampled : looks_.any;
        const int looks_before = looks;
        EXPECT_TRUE(test::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return looks >= looks_before + 2;
            },
            20s))
            << "the watch never sampled the field in " << process;
        test::serve_events_while([&] {
            std::lock_guard lock(EngineTestAccess::type_lock(*engine_));
            engine_->_insert(kDictated, process);
        });
        EngineTestAccess::set_state(*engine_, EngineState::idle);
        serve_events_for(4000ms);
        std::lock_guard lock(told_mutex_);
        return {std::exchange(told_, {}), QGuiApplication::clipboard()->text().toStdString()};
    }

    static std::string notice_for(const std::string& app) {
        return "De tekst is niet aangekomen in " + app + "; hij staat op het klembord, Ctrl+V plakt hem.";
    }

    test::TempHome home_;
    std::unique_ptr<Desktop> desktop_ = make_desktop();
    test::FakeAudioSystem audio_;
    std::unique_ptr<LiveSettings> settings_;
    std::unique_ptr<Engine> engine_;
    std::atomic<bool> editable_{true};
    CountingClient::Looks looks_;
    std::mutex told_mutex_;
    std::vector<std::string> told_;
    std::unique_ptr<FocusWatch> watch_;  // last: its thread calls into everything above
};

TEST_F(ArrivalOnTheDesktop, FieldsThatTookTheTextSayNothingAndTheClipboardComesBack) {
    {
        ChildProcess qt(field_window(), qt_field("line"));
        const auto [told, clipboard] = dictate_into("field_window");
        EXPECT_EQ(told, std::vector<std::string>{}) << "Qt line edit";
        EXPECT_EQ(clipboard, kUsers) << "Qt line edit";
    }
    {
        // The dictation replaces the selected "begin": the field grows by less than the text.
        ChildProcess qt(field_window(), qt_field("selected"));
        const auto [told, clipboard] = dictate_into("field_window");
        EXPECT_EQ(told, std::vector<std::string>{}) << "Qt line edit, all selected";
        EXPECT_EQ(clipboard, kUsers) << "Qt line edit, all selected";
    }
    {
        ChildProcess yad("/usr/bin/yad", with_args({"--entry", "--title=arrival_yad", "--entry-text=begin"}));
        const auto [told, clipboard] = dictate_into("yad");
        EXPECT_EQ(told, std::vector<std::string>{}) << "GTK entry";
        EXPECT_EQ(clipboard, kUsers) << "GTK entry";
    }
}

TEST_F(ArrivalOnTheDesktop, AFieldThatDropsTheKeysIsToldOnceAndTheTextStaysOnTheClipboard) {
    {
        ChildProcess qt(field_window(), qt_field("dropping"));
        const auto [told, clipboard] = dictate_into("field_window");
        EXPECT_EQ(told, std::vector<std::string>{notice_for("field_window")}) << "Qt line edit";
        EXPECT_EQ(clipboard, kDictated) << "Qt line edit";
    }
    // yad's text view of a file: GTK text that takes the focus and is not editable.
    const auto file = home_.path() / "begin.txt";
    std::ofstream(file) << "begin";
    ChildProcess yad("/usr/bin/yad",
                     with_args({"--text-info", "--title=arrival_yad", "--filename=" + file.string()}));
    const auto [told, clipboard] = dictate_into("yad");
    EXPECT_EQ(told, std::vector<std::string>{notice_for("yad")}) << "GTK text view";
    // The second dictation within the window got its automatic space, and stays as it was inserted.
    EXPECT_EQ(clipboard, " " + kDictated) << "GTK text view";
}

// Neither a password field that drops the keys nor xterm, which offers no text, is told about: the first
// is never inspected, the second cannot be; a dropping field left in a window behind xterm is not taken
// for the one that had the keys.
TEST_F(ArrivalOnTheDesktop, APasswordFieldAndATerminalSayNothing) {
    {
        ChildProcess qt(field_window(), qt_field("dropping_password"));
        const auto [told, clipboard] = dictate_into("field_window", Sampled::no);
        EXPECT_EQ(told, std::vector<std::string>{}) << "password";
        EXPECT_EQ(clipboard, kUsers) << "password";
    }
    ChildProcess behind(field_window(), qt_field("dropping"));
    ASSERT_TRUE(test::poll_until(
        [&] {
            QCoreApplication::processEvents();
            return desktop_->active_process_name() == "field_window";
        },
        20s));
    serve_events_for(1000ms);
    ChildProcess xterm("/usr/bin/xterm",
                       with_args({"-e", "sh", "-c", "stty raw -echo; exec cat > /dev/null"}));
    const auto [told, clipboard] = dictate_into("xterm", Sampled::no);
    EXPECT_EQ(told, std::vector<std::string>{}) << "xterm";
    EXPECT_EQ(clipboard, kUsers) << "xterm";
}

}  // namespace
}  // namespace mirla

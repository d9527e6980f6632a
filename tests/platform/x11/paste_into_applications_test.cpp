#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_test_access.h"
#include "fakes/fake_audio_system.h"
#include "platform/desktop.h"
#include "settings/live_settings.h"
#include "support/child_process.h"
#include "support/desktop/desktop_support.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::file_text;
using test::poll_until;
using test::serve_events_while;

const std::string kFirst = "Goedemorgen.";
const std::string kSecond = "Één café, naïve Zoë — 12 €.";

// Real applications from the distribution, each started by its test and focused by the window manager;
// dictations go through the engine's insertion in paste mode on the X11 backend.
class PasteIntoApplications : public testing::Test {
  protected:
    // Starts `program`; ready once `ready_file` exists and the backend sees `process` in the foreground.
    void start(const std::string& program, std::vector<std::string> args, const std::string& process,
               const std::filesystem::path& ready_file) {
        app_ = std::make_unique<test::ChildProcess>(
            program, test::ChildProcess::Options{.env = {"LC_ALL=C.UTF-8"},
                                                 .stdout_file = (home_.path() / "app.out").string(),
                                                 .args = std::move(args)});
        ASSERT_TRUE(poll_until(
            [&] { return std::filesystem::exists(ready_file) && desktop_->active_process_name() == process; },
            20s))
            << "foreground: " << desktop_->active_process_name() << "\n"
            << file_text(home_.path() / "app.out");
    }

    // xterm running `cat` on a raw terminal, so every byte the terminal sends lands in the file at once.
    void start_xterm() {
        start("/usr/bin/xterm",
              {"-u8", "-e", "sh", "-c", "stty raw -echo; exec cat > '" + out_.string() + "'"}, "xterm", out_);
    }

    void start_text_target() {
        start(test::text_target_program(), {"--report", out_.string()}, "text_target", out_);
    }

    void use(ResolvedSettings settings) {
        settings.INSERT_MODE = "paste";
        desktop_->use_paste_options({settings.INSERT_PER_APP, settings.RESTORE_CLIPBOARD});
        settings_ = std::make_unique<LiveSettings>(settings, false);
        engine_ = std::make_unique<Engine>(*settings_, *desktop_, audio_);
    }

    void dictate(const std::string& text) {
        serve_events_while([&] {
            std::lock_guard lock(EngineTestAccess::type_lock(*engine_));
            engine_->_insert(text);
        });
    }

    // The output file once it equals `expected`, or what it holds after a few seconds; this process owns
    // the clipboard meanwhile and serves the application's paste requests.
    std::string output_when(const std::string& expected) {
        poll_until(
            [&] {
                QCoreApplication::processEvents();
                return file_text(out_) == expected;
            },
            8s);
        return file_text(out_);
    }

    std::string clipboard_when(const std::string& expected, std::chrono::milliseconds wait = 5s) {
        poll_until(
            [&] {
                QCoreApplication::processEvents();
                return QGuiApplication::clipboard()->text().toStdString() == expected;
            },
            wait);
        return QGuiApplication::clipboard()->text().toStdString();
    }

    // Serves events for `time` without looking at the clipboard, which would count as a paste.
    static void serve_events_for(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(5ms);
        }
    }

    // The user copies `text` in the text field: typed over the selection, all selected, Ctrl+C.
    void user_copies(const std::string& text) {
        ASSERT_EQ(test::xdotool({"key", "ctrl+a", "type", "--delay", "5", text}), 0);
        ASSERT_EQ(test::xdotool({"key", "ctrl+a", "ctrl+c"}), 0);
    }

    test::TempHome home_;
    std::filesystem::path out_ = home_.path() / "out.txt";
    std::unique_ptr<Desktop> desktop_ = make_desktop();
    test::FakeAudioSystem audio_;
    std::unique_ptr<LiveSettings> settings_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<test::ChildProcess> app_;
};

TEST_F(PasteIntoApplications, TwoDictationsArriveExactlyInXtermGvimAndXedit) {
    struct Target {
        const char* name;
        std::function<void()> start;
        std::string expected;
        std::function<void()> save = [] {};  // for an application that writes its text only when told
    };
    const std::string both = kFirst + " " + kSecond;
    const Target targets[] = {
        {"xterm with cat", [&] { start_xterm(); }, both},
        // Insert mode, every change written out; vim ends the file with a line end.
        {"gvim in insert mode",
         [&] {
             start("/usr/bin/gvim",
                   {"-f", "-u", "NONE", "-U", "NONE", "-i", "NONE", "-N", "--cmd",
                    "set encoding=utf-8 noswapfile", "-c", "autocmd TextChangedI * silent write", "-c",
                    "silent write", "-c", "startinsert", out_.string()},
                   "vim.gtk3", out_);
         },
         both + "\n"},
        // An Xaw text widget holds Latin-1, and xedit saves it so: the dash and the euro sign have no
        // place in it. Its text reaches the file through the Save button, second in the top row.
        {"xedit",
         [&] {
             std::ofstream(out_).flush();
             start("/usr/bin/xedit", {out_.string()}, "xedit", out_);
         },
         kFirst + " \xC9\xE9n caf\xE9, na\xEFve Zo\xEB  12 .",
         [] {
             test::xdotool({"getactivewindow", "mousemove", "--window", "%1", "70", "12", "click", "1"});
         }},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        std::filesystem::remove(out_);
        use({});
        target.start();
        dictate(kFirst);
        dictate(kSecond);
        target.save();
        EXPECT_EQ(output_when(target.expected), target.expected);
        app_.reset();
    }
}

TEST_F(PasteIntoApplications, ARowInTheSettingsFileChangesThePasteKey) {
    // Ctrl+V, which xterm hands to the program as the literal character 0x16.
    home_.write(".dictation.json", R"({"insert_per_app": {"XTerm": "ctrl+v"}})");
    use(resolve_settings(_load_config(), process_env, ""));
    start_xterm();
    dictate(kFirst);
    EXPECT_EQ(output_when("\x16"), "\x16");
}

TEST_F(PasteIntoApplications, WithRestoreOnTheUsersClipboardComesBackAfterThePaste) {
    ResolvedSettings s;
    s.RESTORE_CLIPBOARD = true;
    use(s);
    start_text_target();
    user_copies("eigen tekst");
    ASSERT_EQ(clipboard_when("eigen tekst"), "eigen tekst");
    ASSERT_EQ(test::xdotool({"key", "End"}), 0);

    dictate(" " + kSecond);
    ASSERT_EQ(output_when("eigen tekst " + kSecond), "eigen tekst " + kSecond);
    EXPECT_EQ(clipboard_when("eigen tekst"), "eigen tekst");
    // Another application pastes the restored content.
    ASSERT_EQ(test::xdotool({"key", "ctrl+v"}), 0);
    EXPECT_EQ(output_when("eigen tekst " + kSecond + "eigen tekst"),
              "eigen tekst " + kSecond + "eigen tekst");
}

TEST_F(PasteIntoApplications, ACopyByTheUserBeforeTheRestoreIsKeptAndWithRestoreOffTheDictationStays) {
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "restore on" : "restore off");
        ResolvedSettings s;
        s.RESTORE_CLIPBOARD = restore;
        use(s);
        start_text_target();
        user_copies("eigen tekst");
        ASSERT_EQ(clipboard_when("eigen tekst"), "eigen tekst");

        // The clipboard filled as for a paste that the application never fetches.
        bool set = false;
        serve_events_while([&] { set = desktop_->set_clipboard("Dictaat"); });
        ASSERT_TRUE(set);
        if (restore) user_copies("nieuw");
        serve_events_for(3500ms);  // past the latest restore
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), restore ? "nieuw" : "Dictaat");
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString(),
                  restore ? "nieuw" : "Dictaat");
        app_.reset();
        std::filesystem::remove(out_);
    }
}

}  // namespace
}  // namespace mirla

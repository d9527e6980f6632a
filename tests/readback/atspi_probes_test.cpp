// The probes against real applications on the accessibility bus: Qt widgets and a GTK entry (yad).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "readback/field_probes.h"
#include "support/child_process.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

// An unset variable gives the bare name "field_window"; one that is set but empty is passed on as
// an empty path.
std::string field_window() {
    const char* path = std::getenv("READBACK_FIELD_WINDOW");
    return path ? path : "field_window";
}

// yad takes its options as arguments, which ChildProcess does not pass: a script of one line does.
std::string yad_entry_script(const std::string& text) {
    // The process id keeps two test programs that run at the same time from overwriting each
    // other's script. Calls within one process share a single path, so a second call replaces the
    // first script.
    const auto path =
        std::filesystem::temp_directory_path() / ("readback_yad_" + std::to_string(::getpid()) + ".sh");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before it is made executable. `exec` turns the shell into yad, so the started process
    // is yad itself. `text` must hold no single quote, because it stands between single quotes
    // here.
    std::ofstream(path) << "#!/bin/sh\nexec yad --entry --title=readback_yad --entry-text='" << text << "'\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
}

ChildProcess::Options with_env(std::vector<std::string> env) {
    ChildProcess::Options options;
    options.env = std::move(env);
    return options;
}

// `content` stays empty in two cases: a password field, whose content is not asked for, and a
// field whose read gave nothing.
struct Observed {
    std::string type;
    bool editable = false;
    bool password = false;
    std::optional<std::string> content;
};

// Waits until the focus is in a field of `type_part`, then reads what the probes say of it.
std::optional<Observed> observe_focused(FieldProbes& probes, const std::string& type_part) {
    std::optional<Observed> seen;
    test::poll_until(
        [&] {
            // While a window opens or closes an element may stop answering halfway through these
            // questions. An exception then counts as "not yet", and the poll asks for the focus
            // again.
            try {
                Terugleesdetectie::Element element = probes._focus_element();
                if (!element.has_value()) return false;
                // any_cast throws std::bad_any_cast if the element holds another type; the catch
                // below would turn that into another try.
                auto& ui = *std::any_cast<std::shared_ptr<UiElement>&>(element);
                const std::string type = ui.control_type_name();
                // This matches part of the name, so "Edit" also accepts "PasswordEdit", while
                // "PasswordEdit" does not accept a plain edit.
                if (type.find(type_part) == std::string::npos) return false;
                seen = Observed{type, FieldProbes::is_editable(ui), FieldProbes::_is_wachtwoordveld(element),
                                std::nullopt};
                if (!seen->password) seen->content = FieldProbes::_lees_veld(element);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        30s);
    // The result of the poll is not needed: after 30 seconds without a match `seen` is still
    // empty.
    return seen;
}

// `probes_` works with a bare pointer to the client. `client_` is declared first, so it is
// destroyed last and outlives the probes.
class AtspiProbes : public testing::Test {
  protected:
    void SetUp() override {
        client_ = make_ui_automation_client();
        ASSERT_TRUE(client_) << "no accessibility bus";
        probes_ = std::make_unique<FieldProbes>(client_.get());
    }
    std::unique_ptr<UiAutomationClient> client_;
    std::unique_ptr<FieldProbes> probes_;
};

const std::vector<std::string> QT_ENV = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_QPA_PLATFORM=xcb"};

std::vector<std::string> env_with(std::vector<std::string> env, const std::string& kind,
                                  const std::string& text) {
    env.push_back("READBACK_FIELD=" + kind);
    env.push_back("READBACK_TEXT=" + text);
    return env;
}

TEST_F(AtspiProbes, QtFieldsGiveTheirKindAndContent) {
    struct Row {
        const char* kind;
        const char* type_part;
        bool editable, password;
        std::optional<std::string> content;
    };
    const Row rows[] = {
        {"line", "Edit", true, false, "regel één"},
        // A read-only text view is still a text box: the pill stays, as for a read-only Edit.
        {"readonly", "Edit", true, false, "alleen lezen"},
        {"password", "PasswordEdit", true, true, std::nullopt},
    };
    for (const Row& row : rows) {
        // The password row expects no content, so its window gets "geheim" instead; the row then
        // shows that a filled password field still yields nothing.
        const std::string text = row.content.value_or("geheim");
        ChildProcess window(field_window(), with_env(env_with(QT_ENV, row.kind, text)));
        const std::optional<Observed> seen = observe_focused(*probes_, row.type_part);
        ASSERT_TRUE(seen) << row.kind << ": the focus never reached the field";
        EXPECT_EQ(seen->editable, row.editable) << row.kind << " " << seen->type;
        EXPECT_EQ(seen->password, row.password) << row.kind;
        EXPECT_EQ(seen->content, row.content) << row.kind;
    }
}

TEST_F(AtspiProbes, GtkEntryIsAnEditableFieldWithItsText) {
    const std::string script = yad_entry_script("gtk tekst");
    ChildProcess yad(script, ChildProcess::Options{});
    const std::optional<Observed> seen = observe_focused(*probes_, "Edit");
    ASSERT_TRUE(seen) << "the focus never reached the GTK entry";
    EXPECT_TRUE(seen->editable);
    EXPECT_FALSE(seen->password);
    EXPECT_EQ(seen->content, "gtk tekst");
    std::filesystem::remove(script);
}

// Both windows show a line edit with the same accessible name, so type and name alone cannot tell
// the two keys apart.
TEST_F(AtspiProbes, TheSameFieldKeepsItsKeyAndAnotherFieldHasAnother) {
    ChildProcess first(field_window(), with_env(env_with(QT_ENV, "line", "een")));
    ASSERT_TRUE(observe_focused(*probes_, "Edit"));
    const auto key = FieldProbes::_veld_sleutel(probes_->_focus_element());
    EXPECT_FALSE(key.is_none());
    EXPECT_EQ(FieldProbes::_veld_sleutel(probes_->_focus_element()), key);

    ChildProcess second(field_window(), with_env(env_with(QT_ENV, "line", "twee")));
    // Waiting for an "Edit" would not do here: the first window's field is one too and may still
    // have the focus. Only the text "twee" shows that the second window has it.
    ASSERT_TRUE(test::poll_until(
        [&] {
            try {
                return FieldProbes::_lees_veld(probes_->_focus_element()) ==
                       std::optional<std::string>("twee");
            } catch (const std::exception&) {
                return false;
            }
        },
        30s));
    EXPECT_FALSE(FieldProbes::_veld_sleutel(probes_->_focus_element()) == key);
}

}  // namespace
}  // namespace mirla

/*
 * Starts the client and the text field it dictates into on a scenario's desktop, then follows both
 * through files in the artefacts folder. The waits poll: they read the whole file again until it
 * holds the awaited text or time runs out. The DesktopSession owns both processes and must outlive
 * the ClientRun and the TextTarget, which keep references to it.
 */
#include "acceptance/client_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/log_lines.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> client_environment(const DesktopSession& desktop, const std::string& base_url,
                                            std::vector<std::string> extra) {
    const char* path = std::getenv("PATH");
    // The browser folder leads PATH, so a lookup of xdg-open finds the shim before the system's
    // own.
    std::vector<std::string> env = {
        "PATH=" + built_tools().browser_dir + ":" + (path ? path : "/usr/bin:/bin"),
        "ALSA_CONFIG_PATH=" + built_tools().alsa_config_path,
        "DICTATION_BASE_URL=" + base_url,
        "ACCEPT_BROWSER_LOG=" + (desktop.artefacts() / "browser.log").string(),
        "ACCEPT_BROWSER_PAGE=" + (desktop.artefacts() / "browser-page.html").string(),
        // What a screen reader switches on; it lets the suite read the menu as one would.
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
    };
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace

// A file that is missing gives an empty string, so a poll may start before the program has written
// anything.
std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ClientRun::ClientRun(DesktopSession& desktop, const std::string& base_url, std::vector<std::string> extra_env,
                     const std::string& log_name)
    : desktop_(desktop),
      log_file_(desktop.artefacts() / log_name),
      process_(desktop.start({built_tools().client}, log_name,
                             client_environment(desktop, base_url, std::move(extra_env)))) {}

void expect_no_sanitizer_report(const std::filesystem::path& log_file, const std::string& program) {
    const std::string text = read_text_file(log_file);
    // The last text is how UndefinedBehaviorSanitizer words its reports. ADD_FAILURE records
    // without throwing, which lets a destructor call this.
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (text.find(report) != std::string::npos)
            ADD_FAILURE() << "the log of " << program << ", " << log_file << ", holds a sanitizer report ("
                          << report << ")";
}

ClientRun::~ClientRun() { expect_no_sanitizer_report(log_file_, "the client"); }

std::string ClientRun::log() const { return test::without_log_times(read_text_file(log_file_)); }

// A line written before the call counts too. The search runs over the whole log, so `part` may end
// in "\n" to pin the end of a line.
bool ClientRun::wait_log(const std::string& part, std::chrono::milliseconds timeout) const {
    return poll_for([&] { return log().find(part) != std::string::npos; }, timeout);
}

std::string ClientRun::browser_log() const { return read_text_file(desktop_.artefacts() / "browser.log"); }
std::string ClientRun::browser_page() const {
    return read_text_file(desktop_.artefacts() / "browser-page.html");
}

TextTarget::TextTarget(DesktopSession& desktop)
    : desktop_(desktop), report_(desktop.artefacts() / "field.txt") {
    desktop_.start({built_tools().text_target, "--report", report_.string(), "--title", "Notities"},
                   "text_target.log", {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    if (!poll_for(
            [&] {
                window_ = desktop_.xdotool({"search", "--onlyvisible", "--name", "^Notities$"}).output;
                return !window_.empty();
            },
            15s))
        throw std::runtime_error("the text field's window (text_target \"Notities\") did not appear");
    // xdotool prints one window id per line; the first is kept for the later calls.
    window_ = window_.substr(0, window_.find('\n'));
    if (!focus()) throw std::runtime_error("the text field did not get the keyboard focus");
}

std::string TextTarget::text() const { return read_text_file(report_); }

// Compares the whole text, so a dictation that arrives twice fails.
bool TextTarget::wait_text(const std::string& expected, std::chrono::milliseconds timeout) const {
    return poll_for([&] { return text() == expected; }, timeout);
}

bool TextTarget::focus() const {
    desktop_.xdotool({"windowactivate", "--sync", window_});
    return poll_for(
        [&] {
            // stoul and to_string reduce the id to bare digits for the search in xdotool's output.
            // The report must exist as well, so the field has written its text at least once.
            return std::filesystem::exists(report_) &&
                   desktop_.xdotool({"getwindowfocus"}).output.find(std::to_string(std::stoul(window_))) !=
                       std::string::npos;
        },
        10s);
}

}  // namespace mirla::accept

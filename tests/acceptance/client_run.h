#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "acceptance/desktop_session.h"

namespace mirla::accept {

inline constexpr const char* STARTED_LINE =
    "mirla by Kestrelwick gestart — CTRL+SHIFT = opnemen, rechtsklik op de pill of tray = menu.";

// The built client on the desktop, as a user's session starts it: the session's home, display and keyring,
// the test microphone as the system's microphone and the browser shim as the default browser. Its
// standard output, the log, goes to artefacts()/<log_name>.
class ClientRun {
  public:
    ClientRun(DesktopSession& desktop, const std::string& base_url, std::vector<std::string> extra_env = {},
              const std::string& log_name = "client.log");
    ~ClientRun();
    ClientRun(const ClientRun&) = delete;
    ClientRun& operator=(const ClientRun&) = delete;

    // What the client wrote, its log lines without their times.
    std::string log() const;
    // Waits for a log line holding `part`; on time-out the caller's assertion names what was awaited.
    bool wait_log(const std::string& part, std::chrono::milliseconds timeout) const;
    // The steps of the browser shim so far (see browser_shim.cpp).
    std::string browser_log() const;
    // The last web-app page the shim landed on, as it received it; empty before it landed anywhere.
    std::string browser_page() const;
    Process& process() { return process_; }

  private:
    DesktopSession& desktop_;
    std::filesystem::path log_file_;
    Process& process_;
};

// The application a user dictates into: one real text field that reports its whole text.
class TextTarget {
  public:
    explicit TextTarget(DesktopSession& desktop);
    std::string text() const;
    bool wait_text(const std::string& expected, std::chrono::milliseconds timeout) const;
    // Gives the window the focus, as a click on its title bar would, and waits until the field has it.
    bool focus() const;

  private:
    DesktopSession& desktop_;
    std::filesystem::path report_;
    std::string window_;
};

std::string read_text_file(const std::filesystem::path& path);
// A sanitizer's report in a program's log fails the scenario: the suite runs in the sanitizer tier too.
void expect_no_sanitizer_report(const std::filesystem::path& log_file, const std::string& program);

}  // namespace mirla::accept

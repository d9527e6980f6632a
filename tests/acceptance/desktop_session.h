#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acceptance/process.h"

namespace mirla::accept {

// Where the built programs and the test microphone are, handed over by CMake through the environment.
struct BuiltTools {
    std::string client;
    std::string fake_service;
    std::string service;  // the real mirla-service
    std::string text_target;
    std::string accessible_tree;
    std::string browser_dir;  // holds the browser shim as `xdg-open`
    std::string alsa_config_path;
    std::filesystem::path artefact_root;
};
const BuiltTools& built_tools();

// Polls `condition` every 50 ms until it holds or `timeout` passes; its last answer.
bool poll_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The desktop a user sits at, private to one scenario: Xvfb on a free display with openbox, xcompmgr and
// trayer, a D-Bus session with the AT-SPI bus and an unlocked gnome-keyring, and a fresh home folder.
// Every program is stopped again by its own process id. Throws, naming the condition that did not come,
// when the desktop cannot be set up.
class DesktopSession {
  public:
    explicit DesktopSession(const std::string& scenario);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::filesystem::path& home() const { return home_; }
    // Kept after the run: logs of every program, screenshots, the service's request record.
    const std::filesystem::path& artefacts() const { return artefacts_; }
    const std::string& display() const { return display_; }
    // The environment of a program on this desktop: display, home, D-Bus session, no Wayland.
    std::vector<std::string> environment() const;

    // Starts a program on this desktop, its output in artefacts()/<log_name>; it is stopped with the session.
    Process& start(std::vector<std::string> argv, const std::string& log_name,
                   std::vector<std::string> extra_env = {}, const std::string& input_text = {});
    CommandResult run(const std::vector<std::string>& argv, const std::string& input_text = {}) const;
    CommandResult xdotool(const std::vector<std::string>& args) const;

    // The whole screen as artefacts()/<label>.png; its path (empty when the capture failed).
    std::filesystem::path screenshot(const std::string& label) const;

    // The secret stored under the client's keyring item, or empty; read with secret-tool, as a user would.
    std::string keyring_secret() const;
    bool store_keyring_secret(const std::string& secret) const;

  private:
    void start_display();
    void start_session_bus();
    void require(bool condition, const std::string& what) const;
    bool answers(const std::vector<std::string>& argv) const;

    std::string scenario_;
    std::filesystem::path home_;
    std::filesystem::path artefacts_;
    std::string display_;
    std::string bus_address_;
    std::vector<std::unique_ptr<Process>> started_;
};

// Every screenshot taken in this run, in order, for the list printed at its end.
std::vector<std::filesystem::path>& screenshots_taken();

}  // namespace mirla::accept

/*
 * Builds a private desktop for one scenario and takes it down again. The constructor makes the
 * folders, then starts the display and after it the session bus, waiting for each part to answer
 * before the next one starts. Programs go through start(), which keeps them in started_ until the
 * destructor stops them in reverse, and short commands go through run(). Both take their variables
 * from environment(), which reads display_ and bus_address_ at the moment of the call, so what a
 * program can reach depends on when it is started.
 */
#include "acceptance/desktop_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Makes a scenario or label usable as one file name: "a/b c" becomes "a_b_c", while "pill-idle"
// stays as it is. The cast is needed because isalnum is undefined for negative char values.
std::string safe_name(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return text;
}

fs::path fresh_temp_folder() {
    // mkdtemp fills in the six X's in place, so `pattern` holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "mirla-accept-home.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary home folder could be made");
    return pattern;
}

// A display number at random among many: a number that another run has just freed may still be torn
// down for a moment, and parallel runs must never meet.
int free_display_number() {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(200, 999);
    // A number counts as taken when either its lock file or its socket exists. After 200 picks
    // without a free one the search gives up.
    for (int i = 0; i < 200; ++i) {
        const int n = pick(random);
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
            !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            return n;
    }
    throw std::runtime_error("no free X display number");
}

// Empty when the file does not exist or has no text yet.
std::string first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

constexpr const char* KEYRING_SCHEMA = "nl.kestrelwick.Mirla.Tokens";

// How long each part of the desktop may take to answer: a moment on an idle machine, many seconds on two
// loaded cores with a sanitizer build beside. Every wait ends as soon as its part answers.
constexpr auto STARTS_WITHIN = 60s;

}  // namespace

const BuiltTools& built_tools() {
    // Read once, at the first call; later changes to the environment have no effect. The values
    // fill BuiltTools by position, so their order must follow its fields.
    static const BuiltTools tools{env_text("ACCEPT_CLIENT"),           env_text("ACCEPT_FAKE_SERVICE"),
                                  env_text("ACCEPT_SERVICE"),          env_text("ACCEPT_TEXT_TARGET"),
                                  env_text("ACCEPT_ACCESSIBLE_TREE"),  env_text("ACCEPT_BROWSER_DIR"),
                                  env_text("ACCEPT_ALSA_CONFIG_PATH"), env_text("ACCEPT_ARTEFACTS")};
    return tools;
}

bool poll_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Asks once more after the deadline, so a condition that came true during the last sleep
        // still counts. With a timeout of zero a false condition is therefore asked twice.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::vector<fs::path>& screenshots_taken() {
    static std::vector<fs::path> taken;
    return taken;
}

DesktopSession::DesktopSession(const std::string& scenario) : scenario_(scenario) {
    // The folder is emptied before any program starts, since their logs are written into it; what
    // an earlier run of the scenario left is gone from here on.
    artefacts_ = built_tools().artefact_root / safe_name(scenario);
    fs::remove_all(artefacts_);
    fs::create_directories(artefacts_);
    home_ = fresh_temp_folder();
    for (const char* sub : {"run", "data", "config", "cache"}) fs::create_directories(home_ / ".xdg" / sub);
    // The XDG rules want the runtime folder open to its owner alone (mode 0700).
    fs::permissions(home_ / ".xdg" / "run", fs::perms::owner_all);
    start_display();
    start_session_bus();
}

DesktopSession::~DesktopSession() {
    // The screenshot needs the display, so it is taken before the programs are stopped.
    if (testing::Test::HasFailure()) {
        screenshot("at-failure");
        std::printf("%s: the log, the screenshots and the service's request record are kept in %s\n",
                    scenario_.c_str(), artefacts_.string().c_str());
    }
    // Last started, first stopped: the client before the keyring, the bus and the display it uses.
    while (!started_.empty()) {
        started_.back()->stop();
        started_.pop_back();
    }
    // The overload with an error code does not throw on a file that cannot be removed, which would
    // end the process from inside a destructor.
    std::error_code ignored;
    fs::remove_all(home_, ignored);
}

void DesktopSession::require(bool condition, const std::string& what) const {
    if (!condition)
        throw std::runtime_error("desktop for " + scenario_ + ": " + what + " did not come (logs in " +
                                 artefacts_.string() + ")");
}

// For commands whose exit status alone tells whether the part is there.
bool DesktopSession::answers(const std::vector<std::string>& argv) const { return run(argv).status == 0; }

std::vector<std::string> DesktopSession::environment() const {
    std::vector<std::string> env = {
        "HOME=" + home_.string(),
        "XDG_RUNTIME_DIR=" + (home_ / ".xdg/run").string(),
        "XDG_DATA_HOME=" + (home_ / ".xdg/data").string(),
        "XDG_CONFIG_HOME=" + (home_ / ".xdg/config").string(),
        "XDG_CACHE_HOME=" + (home_ / ".xdg/cache").string(),
        "WAYLAND_DISPLAY=",
        "XAUTHORITY=" + (home_ / ".Xauthority").string(),
        "QT_QPA_PLATFORM=xcb",
    };
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    // Until the bus has an address, programs get "disabled:", so that a D-Bus library does not
    // look for another bus or launch one itself. openbox, xcompmgr and trayer start in that state.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + (bus_address_.empty() ? "disabled:" : bus_address_));
    return env;
}

Process& DesktopSession::start(std::vector<std::string> argv, const std::string& log_name,
                               std::vector<std::string> extra_env, const std::string& input_text) {
    std::vector<std::string> env = environment();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    // The vector holds pointers, so the returned reference stays valid as more programs are added.
    // It ends when the entry is popped, in the destructor or after a failed Xvfb attempt.
    started_.push_back(std::make_unique<Process>(
        std::move(argv), Process::Options{env, (artefacts_ / log_name).string(), input_text}));
    return *started_.back();
}

CommandResult DesktopSession::run(const std::vector<std::string>& argv, const std::string& input_text) const {
    return run_command(argv, environment(), input_text, (artefacts_ / "commands.log").string());
}

CommandResult DesktopSession::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

void DesktopSession::start_display() {
    // A number taken by another run at the same moment makes Xvfb end at once: try another.
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
        const std::string candidate = ":" + std::to_string(free_display_number());
        Process& xvfb = start({"Xvfb", candidate, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-br",
                               // Without -noreset the server resets whenever its last client leaves,
                               // and a program connecting at that moment is refused.
                               "-noreset"},
                              "xvfb.log");
        // Set before the wait, because answers() takes DISPLAY from it through environment().
        display_ = candidate;
        // The server that answers must be this one: another run's server may hold the number already,
        // and then this Xvfb ends. Its lock file names the server's process.
        const fs::path lock = "/tmp/.X" + candidate.substr(1) + "-lock";
        // The lock file holds the process id padded with spaces, such as "      4321"; atoi skips
        // the padding. A missing or blank file has no holder yet and does not count as ours.
        const auto ours = [&] {
            const std::string holder = first_line(lock);
            return holder.find_first_not_of(' ') != std::string::npos &&
                   std::atoi(holder.c_str()) == static_cast<int>(xvfb.pid());
        };
        // The poll also ends when Xvfb has exited, so that a taken number costs no full minute.
        // Its true result can thus mean either outcome, and the two checks after it tell them
        // apart.
        if (poll_for(
                [&] {
                    return !xvfb.running() || (ours() && answers({"xprop", "-root"}));
                },
                STARTS_WITHIN) &&
            xvfb.running() && ours())
            break;
        // An empty display_ keeps the loop going and, after the third attempt, makes require()
        // throw. The failed server is the last one started, so back() is the one to drop.
        display_.clear();
        started_.back()->stop();
        started_.pop_back();
    }
    require(!display_.empty(), "an X display from Xvfb");

    start({"openbox", "--sm-disable"}, "openbox.log");
    // xprop also succeeds when the root window lacks the property, so the output is searched for
    // the window id that a running window manager puts there.
    require(poll_for(
                [&] {
                    return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") !=
                           std::string::npos;
                },
                STARTS_WITHIN),
            "openbox's _NET_SUPPORTING_WM_CHECK");

    start({"xcompmgr"}, "xcompmgr.log");
    require(poll_for(
                [&] {
                    return answers({"xdotool", "search", "--name", "^xcompmgr$"});
                },
                STARTS_WITHIN),
            "the compositor's window (xcompmgr)");

    start({"trayer", "--edge",        "top",     "--align",           "right", "--widthtype",
           "pixel",  "--width",       "160",     "--heighttype",      "pixel", "--height",
           "28",     "--SetDockType", "true",    "--SetPartialStrut", "true",  "--transparent",
           "false",  "--tint",        "0x303030"},
          "trayer.log");
    require(poll_for(
                [&] {
                    return answers({"xdotool", "search", "--classname", "^trayer$"});
                },
                STARTS_WITHIN),
            "the system tray (trayer)");
}

void DesktopSession::start_session_bus() {
    const std::string socket = (home_ / ".xdg/run/bus").string();
    start({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket}, "dbus.log");
    // Set after the daemon is started, so the daemon itself does not get its own address, and
    // before the first call, which needs it.
    bus_address_ = "unix:path=" + socket;
    const std::vector<std::string> bus_call = {"dbus-send", "--session", "--print-reply",
                                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus"};
    // Calls a method of the bus itself; `arg` carries its type, as in
    // "string:org.freedesktop.secrets", and is left out when empty.
    auto call = [&](const std::string& method, const std::string& arg = {}) {
        std::vector<std::string> argv = bus_call;
        argv.push_back(method);
        if (!arg.empty()) argv.push_back(arg);
        return run(argv);
    };
    require(poll_for([&] { return call("org.freedesktop.DBus.GetId").status == 0; }, STARTS_WITHIN),
            "the D-Bus session bus");

    start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, "at-spi.log");
    // The launcher has to own org.a11y.Bus on the session bus before this call can return an
    // address, so the reply is searched for one.
    require(poll_for(
                [&] {
                    return run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"})
                               .output.find("unix:") != std::string::npos;
                },
                STARTS_WITHIN),
            "the AT-SPI bus (org.a11y.Bus)");

    // A fresh login keyring in the temporary home, created and unlocked with this password, no prompt.
    start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, "keyring.log", {},
          "PASS");
    // NameHasOwner succeeds with "boolean false" as well, so the exit status is not enough and the
    // reply itself is read.
    require(poll_for(
                [&] {
                    return call("org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets")
                               .output.find("boolean true") != std::string::npos;
                },
                STARTS_WITHIN),
            "the unlocked keyring (org.freedesktop.secrets)");
}

fs::path DesktopSession::screenshot(const std::string& label) const {
    const fs::path file = artefacts_ / (safe_name(label) + ".png");
    // A failed capture gives an empty path and stays out of the list of screenshots.
    if (run({"import", "-display", display_, "-window", "root", file.string()}).status != 0) return {};
    screenshots_taken().push_back(file);
    return file;
}

std::string DesktopSession::keyring_secret() const {
    // The attributes must be the same as in store_keyring_secret(), or the lookup finds nothing
    // and the result is empty.
    return run({"secret-tool", "lookup", "xdg:schema", KEYRING_SCHEMA, "account", "service"}).output;
}

bool DesktopSession::store_keyring_secret(const std::string& secret) const {
    // The secret goes in as input text, which is where secret-tool reads it, and not as an
    // argument.
    return run({"secret-tool", "store", "--label=Mirla aanmelding", "xdg:schema", KEYRING_SCHEMA, "account",
                "service"},
               secret)
               .status == 0;
}

}  // namespace mirla::accept

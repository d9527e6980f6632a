#include "platform/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace mirla {
namespace {

// The actions of one spawn; destroyed whatever happens.
class SpawnActions {
  public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
    bool ok_;
};

// xdg-open answers 3 or 4 within a second when no browser or handler works; one that is still running
// after this has handed the URL to a browser that keeps it waiting.
constexpr auto STATUS_WAIT = std::chrono::seconds(3);
constexpr auto STATUS_POLL = std::chrono::milliseconds(10);

// The opener's exit status within STATUS_WAIT: true with `exited` set, or false while it still runs.
bool exited_within_wait(pid_t pid, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + STATUS_WAIT;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) {
            status = 0;  // reaped elsewhere: nothing more can be known
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(STATUS_POLL);
    }
}

std::string status_text(int status) {
    if (WIFEXITED(status)) return "xdg-open eindigde met status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "xdg-open gestopt door signaal " + std::to_string(WTERMSIG(status));
    return "xdg-open eindigde onverwacht";
}

}  // namespace

bool open_in_browser(const std::string& url, std::string& error) {
    SpawnActions actions;
    if (!actions.ok()) {
        error = "posix_spawn_file_actions_init failed";
        return false;
    }
    // The browser's own chatter must not land in the client's log; nothing is read from it either.
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);

    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv, environ);
    if (rc != 0) {
        error = std::string("xdg-open: ") + std::strerror(rc);
        return false;
    }
    int status = 0;
    if (exited_within_wait(pid, status)) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        error = status_text(status);
        return false;
    }
    // xdg-open may stay until the browser it started ends; reaping it elsewhere keeps the caller free and
    // leaves no zombie behind.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to reap it: the opener stays a zombie until the client ends, the URL was handed on.
    }
    return true;
}

}  // namespace mirla

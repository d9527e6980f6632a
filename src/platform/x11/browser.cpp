#include "platform/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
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

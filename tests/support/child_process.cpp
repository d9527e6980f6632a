/*
 * Starts a program with posix_spawn and follows it with waitpid calls that do not block. running()
 * collects the exit status once and keeps it in status_; wait_exit polls it, and the destructor
 * asks it before killing. After that the pid is not used for waiting or killing again, as the
 * system may give it to another process.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace mirla::test {

ChildProcess::ChildProcess(const std::string& program, const Options& options) {
    // Keyed by name, so an entry from the options replaces the inherited one instead of standing
    // beside it.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        env[entry.substr(0, entry.find('='))] = entry;
    }
    for (const auto& entry : options.env) env[entry.substr(0, entry.find('='))] = entry;
    std::vector<char*> envp;
    // These pointers lead into the map's own strings, so the map must stay unchanged until the
    // spawn is done.
    for (auto& [name, entry] : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.close_stdout) posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    if (!options.stdout_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        // File actions run in the order they were added: standard output must be the file before
        // standard error is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("posix_spawn " + program + " failed");
}

ChildProcess::~ChildProcess() {
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::running() {
    if (status_) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        // A death by signal is reported as shells do: SIGKILL, number 9, gives 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    poll_until([&] { return !running(); }, timeout);
    return status_;
}

bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Asks once more, in case the condition came true during the last sleep.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace mirla::test

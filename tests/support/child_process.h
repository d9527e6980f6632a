#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirla::test {

// A program started by a test, killed on destruction if it still runs.
class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> env;        // "NAME=value" entries added to (or replacing in) this process's
        bool close_stdout = false;           // start with standard output closed, as a launcher may
        std::string stdout_file;             // when set, standard output and error go to this file
        std::vector<std::string> args = {};  // the arguments after the program's name
    };
    ChildProcess(const std::string& program, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit status once the process ended within `timeout`; none while it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    bool running();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Polls `condition` every 20 ms until it holds or `timeout` passes; returns its last answer.
bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace mirla::test

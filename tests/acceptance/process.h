#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mirla::accept {

// One program of the desktop session, started with its arguments and stopped again by the process id it
// got here, never by name: other sessions on the same machine run the same programs.
class Process {
  public:
    struct Options {
        std::vector<std::string> env;  // "NAME=value", added to or replacing this process's environment
        std::string output_file;       // standard output and error go here (appended); empty: /dev/null
        std::string input_text;        // written to standard input, which is then closed
    };
    Process(std::vector<std::string> argv, Options options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running();
    // The exit status once the process ended within `timeout`; none while it still runs. A signal
    // counts as 128 + its number.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it has not ended within `grace`. Returns the exit status.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
    pid_t pid() const { return pid_; }
    const std::string& name() const { return argv_.front(); }

  private:
    std::vector<std::string> argv_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a short command to its end and gives its exit status and standard output; its standard error is
// appended to `error_file`.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& input_text, const std::string& error_file);

}  // namespace mirla::accept

/*
 * Starts child programs with posix_spawnp and collects their exit status, in two ways: Process
 * leaves the child running and appends its output to a file, while run_command gathers the output
 * in memory and returns when the child has ended. Both feed standard input through a pipe and lay
 * the given variables over this process's own environment. The system hands out an exit status
 * once, so Process keeps it and answers later calls from there.
 */
#include "acceptance/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

// Keyed by name with the whole entry as value, so an override replaces the inherited entry: A=1
// with the override A=2 leaves only A=2. Of two overrides with one name the last wins.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        env[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : overrides) env[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> out;
    for (auto& [name, entry] : env) out.push_back(entry);
    return out;
}

// The pointers lead into `texts`, which must outlive them unchanged; the null at the end is how
// the spawn call finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

class Pipe {
  public:
    Pipe() {
        // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2
        // lack the flag and survive. Otherwise the child would hold the write end of its own input
        // and never see it end.
        if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() { close_one(fds_[0]); }
    void close_write() { close_one(fds_[1]); }

  private:
    // Setting -1 makes a second close do nothing, so the destructor cannot close a descriptor
    // number that has been reused since.
    static void close_one(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

// Starts argv with its standard input from `input` (when given) and its output as `actions` says.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, FileActions& actions) {
    std::vector<std::string> environment = merged_environment(env);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    pid_t pid = -1;
    // Failure comes back as the return value, not through errno. The program is looked up in this
    // process's PATH, not in the one in `env`.
    const int rc = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), envp.data());
    if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
    return pid;
}

// A write may take only part of the text, so the loop goes on from where the last one stopped.
void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Death by a signal follows the shell's custom: SIGKILL (9) becomes 137, SIGTERM (15) becomes 143.
int decode_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

Process::Process(std::vector<std::string> argv, Options options) : argv_(std::move(argv)) {
    FileActions actions;
    Pipe input;
    posix_spawn_file_actions_adddup2(actions.get(), input.read_end(), STDIN_FILENO);
    const std::string output = options.output_file.empty() ? "/dev/null" : options.output_file;
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Has to come after the open above, as it copies whatever standard output is at that point;
    // both streams then share one file.
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    pid_ = spawn(argv_, options.env, actions);
    input.close_read();
    // The write end closes when `input` goes out of scope, which gives the child the end of its
    // input.
    write_all(input.write_end(), options.input_text);
}

Process::~Process() { stop(); }

bool Process::running() {
    // Once the status is known the child has been reaped and its pid may belong to another
    // process, so it is not asked about again.
    if (status_) return false;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = decode_status(raw);
        return false;
    }
    return true;
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // A last look, for a child that ended during the final sleep.
    running();
    return status_;
}

// SIGTERM first, and SIGKILL only when the grace time runs out. For a child that has already ended
// it just returns the stored status; -1 means none was obtained.
int Process::stop(std::chrono::milliseconds grace) {
    if (running()) {
        kill(pid_, SIGTERM);
        if (!wait_exit(grace)) {
            kill(pid_, SIGKILL);
            wait_exit(5s);
        }
    }
    return status_.value_or(-1);
}

CommandResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& input_text, const std::string& error_file) {
    FileActions actions;
    Pipe input;
    Pipe output;
    posix_spawn_file_actions_adddup2(actions.get(), input.read_end(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    CommandResult result;
    const pid_t pid = spawn(argv, env, actions);
    input.close_read();
    // While this process held a write end, the read below would never report the end of the
    // output.
    output.close_write();
    write_all(input.write_end(), input_text);
    input.close_write();

    // A command that hangs (a display gone away) must not hold the suite: 30 s, then it is killed.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    char buffer[4096];
    for (;;) {
        pollfd fd{output.read_end(), POLLIN, 0};
        // Waking every 100 ms lets the deadline be checked even when the command prints nothing.
        const int ready = poll(&fd, 1, 100);
        if (ready > 0) {
            const ssize_t n = ::read(output.read_end(), buffer, sizeof buffer);
            if (n <= 0) break;
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
        // Also reached after each read, so a command that keeps printing is stopped too. The
        // output so far is kept, and the status becomes 137.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    result.status = decode_status(raw);
    return result;
}

}  // namespace mirla::accept

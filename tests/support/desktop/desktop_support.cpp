/*
 * Helpers for tests that act on a real display: they run outside programs, xdotool among them, and
 * keep Qt's event loop going meanwhile. run_program blocks its caller, so input meant for a window
 * of this process should be sent from the work given to serve_events_while; otherwise nothing
 * handles the events until the program has ended.
 */
#include "support/desktop/desktop_support.h"

#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mirla::test {

int run_program(const std::vector<std::string>& args) {
    // argv needs writable characters, which the const arguments cannot give.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    return run_program(command);
}

std::string text_target_program() {
    // A variable that is set but empty counts as not set.
    if (const char* path = std::getenv("MIRLA_TEXT_TARGET"); path && *path) return path;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "text_target").string();
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void serve_events_while(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        // Set last, so the loop below keeps serving events until the work is finished, including
        // calls that on_ui_thread makes wait for this thread.
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    // One more pass for events posted between the loop's last round and the end of the worker.
    QCoreApplication::processEvents();
}

void point_at(QPoint at) { xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())}); }

void click_at(QPoint at) {
    point_at(at);
    // The pointer's arrival reaches the window (its enter and hover) before the press does.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    xdotool({"click", "1"});
}

}  // namespace mirla::test

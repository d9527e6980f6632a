#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QPoint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mirla::test {

// Runs a program found on PATH with `args` and waits for it; its exit status, or -1 when it could not
// be started or did not exit normally.
int run_program(const std::vector<std::string>& args);

// xdotool with `args` on this process's display, as a user's tool would send keys and clicks.
int xdotool(const std::vector<std::string>& args);

// The text_target program: $MIRLA_TEXT_TARGET as ctest sets it, else the one beside this test program.
std::string text_target_program();

// The whole file, or an empty text when it does not exist.
std::string file_text(const std::filesystem::path& path);

// Runs `work` on a thread of its own while this (the UI) thread keeps serving Qt's events, as the
// client's event loop does while a worker inserts text. Returns once `work` has returned.
void serve_events_while(const std::function<void()>& work);

// From the thread of `serve_events_while`'s work: runs `read` on the UI thread (inside a menu's or
// dialog's own loop too) and gives its value.
template <class Read>
auto on_ui_thread(Read read) {
    decltype(read()) value{};
    QMetaObject::invokeMethod(
        qApp, [&] { value = read(); }, Qt::BlockingQueuedConnection);
    return value;
}

// The pointer moved to `at` on the screen, and there a click of the left button, with xdotool as a
// user's tool sends them.
void point_at(QPoint at);
void click_at(QPoint at);

}  // namespace mirla::test

#include "platform/x11/ui_thread_clipboard.h"

#include <QGuiApplication>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "platform/x11/selection_keeper.h"

namespace mirla {
namespace {

// Shared by the caller and the queued call, whichever of the two finishes last.
struct Handover {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool abandoned = false;
    bool result = false;
};

}  // namespace

bool set_clipboard_on_ui_thread(const std::string& utf8, std::chrono::milliseconds wait, bool restore) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) {
        log_line("[!] klembord: geen Qt-toepassing");
        return false;
    }
    const QString text = QString::fromStdString(utf8);
    if (QThread::currentThread() == app->thread()) return own_selections(text, restore);

    auto handover = std::make_shared<Handover>();
    // The lock is held while the clipboard is set, so a caller that gives up can never leave a clipboard
    // write running behind its "no".
    QMetaObject::invokeMethod(
        app,
        [handover, text, restore] {
            std::lock_guard lock(handover->mutex);
            if (handover->abandoned) return;
            handover->result = own_selections(text, restore);
            handover->done = true;
            handover->answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(handover->mutex);
    if (!handover->answered.wait_for(lock, wait, [&] { return handover->done; })) {
        handover->abandoned = true;
        log_line("[!] klembord: UI-thread gaf geen antwoord op tijd");
        return false;
    }
    return handover->result;
}

}  // namespace mirla

#include "platform/x11/selection_keeper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace mirla {
namespace {

using namespace std::chrono_literals;

// An application asks for the targets first and then the text, in one go; this leaves it room for both
// before the old content returns.
constexpr auto kAfterDelivery = 300ms;
// An application without a paste key, or one that never asks, still gets the user's content back.
constexpr auto kRestoreDeadline = 3000ms;

constexpr std::array kModes{QClipboard::Clipboard, QClipboard::Selection};

std::atomic<std::uint64_t> fetches{0};

// The dictated text, telling when an application first fetches it.
class WatchedText : public QMimeData {
  public:
    // Qt asks for the data through a const call; the notice is spent on the first ask.
    mutable std::function<void()> on_fetch;

  protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        fetches.fetch_add(1);
        if (on_fetch) std::exchange(on_fetch, nullptr)();
        return QMimeData::retrieveData(mime, type);
    }
};

// What a selection held before a paste, as far as it can be kept: text, rich text, file lists, an image.
std::unique_ptr<QMimeData> copy_of(const QMimeData* source) {
    if (!source) return nullptr;
    auto copy = std::make_unique<QMimeData>();
    if (source->hasText()) copy->setText(source->text());
    if (source->hasHtml()) copy->setHtml(source->html());
    if (source->hasUrls()) copy->setUrls(source->urls());
    if (source->hasImage()) copy->setImageData(source->imageData());
    if (copy->formats().isEmpty()) return nullptr;
    return copy;
}

struct PendingRestore {
    std::array<QPointer<WatchedText>, 2> ours;
    std::array<std::unique_ptr<QMimeData>, 2> before;
    bool done = false;
};

// The restore still to come; replaced by the next paste, which inherits its originals.
std::shared_ptr<PendingRestore>& pending() {
    static std::shared_ptr<PendingRestore> current;
    return current;
}

bool still_ours(QClipboard* clipboard, const PendingRestore& p, std::size_t i) {
    return p.ours[i] && clipboard->mimeData(kModes[i]) == p.ours[i].data();
}

void restore(const std::shared_ptr<PendingRestore>& p) {
    if (p->done) return;
    p->done = true;
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        if (!still_ours(clipboard, *p, i)) continue;
        if (p->before[i]) {
            clipboard->setMimeData(p->before[i].release(), kModes[i]);
        } else {
            clipboard->clear(kModes[i]);
        }
    }
    if (pending() == p) pending().reset();
}

}  // namespace

std::uint64_t selection_fetches() { return fetches.load(); }

bool own_selections(const QString& text, bool restore_after) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto next = std::make_shared<PendingRestore>();
    const std::shared_ptr<PendingRestore> previous = pending();
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        const QClipboard::Mode mode = kModes[i];
        if (mode == QClipboard::Selection && !clipboard->supportsSelection()) continue;
        if (restore_after) {
            // A dictation whose restore is still due holds the selection: the user's content is the one
            // that dictation kept, not the dictation itself.
            next->before[i] = previous && !previous->done && still_ours(clipboard, *previous, i)
                                  ? std::move(previous->before[i])
                                  : copy_of(clipboard->mimeData(mode));
        }
        auto* data = new WatchedText;
        data->setText(text);
        next->ours[i] = data;
        clipboard->setMimeData(data, mode);
    }
    if (previous) previous->done = true;
    pending().reset();
    if (restore_after) {
        pending() = next;
        const std::weak_ptr<PendingRestore> weak = next;
        auto restore_soon = [weak] {
            QTimer::singleShot(kAfterDelivery, [weak] {
                if (auto p = weak.lock()) restore(p);
            });
        };
        for (auto& ours : next->ours) {
            if (ours) ours->on_fetch = restore_soon;
        }
        QTimer::singleShot(kRestoreDeadline, [weak] {
            if (auto p = weak.lock()) restore(p);
        });
    }
    return clipboard->ownsClipboard();
}

}  // namespace mirla

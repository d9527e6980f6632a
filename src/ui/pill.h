#pragma once
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/life_gate.h"
#include "history/history_window.h"
#include "microphones/microphone_menu.h"
#include "platform/compositing.h"
#include "platform/ui_automation.h"
#include "readback/focus_watch.h"
#include "settings/live_settings.h"
#include "ui/email_box.h"

class QMenu;
class QTimer;

namespace mirla {

class Account;
class Engine;
class WebAccount;

// The always-present overlay at the bottom centre of the screen under the cursor: the logo tile while
// idle, a capsule with a waveform while recording and with a spinner while processing. It opens the main
// menu, owns the tray icon and carries the two queued signals by which the engine's threads reach the UI
// thread. It composes the history window, the microphone submenu and the focus watch, and forwards the
// menu's and the tests' calls to them. Created once on the UI thread and kept until the process ends.
// Fields that other threads touch say so; everything else belongs to the UI thread.
class Pill : public QWidget {
    Q_OBJECT

  public:
    static constexpr int WAVE_BARS = 18;
    static constexpr int TICK_MS = 30;
    static constexpr int SNOOZE_S = 3600;
    static constexpr double EASING = 0.22;
    static constexpr double LEVEL_EASING = 0.3;

    // Without a compositing manager the screen is asked again this often, so that one started later is
    // used within a few seconds.
    static constexpr int COMPOSITING_CHECK_MS = 2000;

    // The live settings are the ones the engine was built with. `make_uia_client` makes the focus watch's
    // accessibility client on the watch's own thread; `composites` answers whether the screen composes.
    Pill(Engine& engine, LiveSettings& settings,
         std::function<std::unique_ptr<UiAutomationClient>()> make_uia_client = make_ui_automation_client,
         std::function<bool()> composites = screen_composites);
    ~Pill() override;

    Engine& engine;
    // Counts ticks; at one per 30 ms it would take far longer than any machine runs to wrap.
    std::uint64_t frame = 0;
    int idle_w = 30, idle_h = 30;
    int rec_w = 210, rec_h = 26;
    int h = 30;
    double cur_w = 30.0, cur_h = 30.0;
    double _lvl = 0.0;
    QTimer* timer = nullptr;
    QTimer* resume_timer = nullptr;
    QTimer* compositing_timer = nullptr;
    // Without a compositing manager a translucent window shows black where it should be clear: the pill is
    // then painted opaque and its window shaped to the outline of what it draws.
    bool _opaque = false;
    // None when no tray icon could be created.
    QSystemTrayIcon* tray = nullptr;
    // Written by fetch workers, read when the menu is built.
    const std::shared_ptr<EmailBox> _email = std::make_shared<EmailBox>();
    // Written by the focus watch's thread.
    std::atomic<bool> _editable{true};
    bool _menu_open = false;
    // The browser side of the account: sign-in, sign-out and the web-app pages. Set once at start before
    // the event loop runs; until then the menu has none of its items.
    std::shared_ptr<WebAccount> web;

    void _tick();
    // Runs a tick now and keeps the timer going. The timer rests while the pill is hidden, so that a
    // hidden idle client does not wake 33 times a second for nothing: every change that the visibility
    // rule reads (the engine's state, the editable flag, the end of the menu) wakes it, and showing the
    // pill starts it again.
    void _wake();
    void _place();
    void _apply_visibility();
    bool _autohide_active() const;
    // The rectangle the shape is drawn in now: `cur_w` × `cur_h`, centred in the window.
    QRectF _drawn_rect() const;
    // Asks whether the screen composes and switches between translucent and opaque-and-shaped.
    void _follow_compositing();
    // Shapes the window to the outline drawn now, when it changed.
    void _shape_to_outline();
    void _wave(QPainter& painter, double x, double w, double cy) const;
    void _spinner(QPainter& painter, double cx, double cy) const;
    // The idle tile as last drawn, and the geometry it was drawn for: a settled idle pill repaints from
    // it instead of laying out and shaping its letter again on every tick.
    QImage _tile_image;
    std::array<double, 7> _tile_drawn_for{};
    void _snooze_1h();
    void _resume();
    QIcon _make_icon() const;

    void _setup_tray();
    void _tray_activated(QSystemTrayIcon::ActivationReason reason);
    // The main menu as it would open now, its actions connected; `_menu` runs it.
    std::unique_ptr<QMenu> _build_menu();
    void _menu(QPoint pos);
    void _set_language(const std::string& code);
    void _set_hotkey(const std::string& value);
    void _toggle_autohide();
    void _paste_last();
    void _resend_last();
    void _on_mic_error(const QString& text);
    void _on_transcribe_error(const QString& text);
    // A read-back question waits in the word list: a tray notice, at most one a day.
    void _on_question_waiting();

    // The account when the client is signed in outside legacy direct mode; null otherwise.
    Account* _signed_in_account() const;
    // The history window, run modally with the pill as its parent.
    HistoryWindow history{*this, engine, [this] { return _signed_in_account(); }};
    void _show_history() { history.exec(); }
    // The microphone submenu and test (microphones/).
    QMenu* _build_mic_menu() { return microphones_._build_mic_menu(); }
    QMenu* _mic_menu() const { return microphones_._mic_menu(); }
    void _test_mic() { microphones_._test_mic(); }
    // Read-back learning (readback/): the focus watch, its detector and the switch.
    void _start_focus_watch() { focus_watch_._start_focus_watch(); }
    void _toggle_teruglezen() { focus_watch_._toggle_teruglezen(); }
    bool _watching() const { return focus_watch_.watching(); }
    std::thread::id _focus_watch_thread() const { return focus_watch_.thread_id(); }

  signals:
    void mic_error(const QString& text);
    void transcribe_error(const QString& text);
    void question_waiting();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // Starts one detached worker that asks the service for the address and stores it in `_email`.
    void _fetch_email(Account& account);
    void _add_account_items(QMenu& menu);
    // Any thread: `_wake` on the UI thread soon, while the pill lives.
    static void _wake_later(const std::shared_ptr<LifeGate<Pill>>& gate);

    LiveSettings& settings_;
    const std::function<bool()> composites_;
    // Lets the engine's callbacks emit only while the pill exists; shared with them.
    const std::shared_ptr<LifeGate<Pill>> gate_ = std::make_shared<LifeGate<Pill>>(*this);
    MicrophoneMenu microphones_;
    // Stopped and joined when the pill goes, before the engine it reads.
    FocusWatch focus_watch_;
};

}  // namespace mirla

#include "ui/pill.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <system_error>
#include <thread>

#include "account/account.h"
#include "core/log.h"
#include "engine/engine.h"

namespace mirla {

Pill::Pill(Engine& engine_, LiveSettings& settings,
           std::function<std::unique_ptr<UiAutomationClient>()> make_uia_client,
           std::function<bool()> composites)
    : QWidget(nullptr,
              Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus),
      engine(engine_),
      settings_(settings),
      composites_(std::move(composites)),
      microphones_(*this, engine_, settings),
      focus_watch_(
          engine_, settings, std::move(make_uia_client), [this] { return _signed_in_account(); }, _editable,
          [gate = gate_] { gate->with([](Pill& pill) { emit pill.question_waiting(); }); },
          [gate = gate_] { _wake_later(gate); }) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);

    // The callbacks run on the keyboard-hook and worker threads; emitting is all they do, and the
    // automatic connection queues the slot onto the UI thread. A callback copied out of the engine just
    // before the pill goes then finds no pill rather than a destroyed one.
    engine.set_on_mic_error([gate = gate_](const std::string& text) {
        gate->with([&](Pill& pill) { emit pill.mic_error(QString::fromStdString(text)); });
    });
    engine.set_on_error([gate = gate_](const std::string& text) {
        gate->with([&](Pill& pill) { emit pill.transcribe_error(QString::fromStdString(text)); });
    });
    engine.set_on_state_changed([gate = gate_] { _wake_later(gate); });
    connect(this, &Pill::mic_error, this, &Pill::_on_mic_error);
    connect(this, &Pill::transcribe_error, this, &Pill::_on_transcribe_error);
    connect(this, &Pill::question_waiting, this, &Pill::_on_question_waiting);

    resize(rec_w + 8, h + 8);
    _place();

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &Pill::_tick);
    timer->start(TICK_MS);

    resume_timer = new QTimer(this);
    resume_timer->setSingleShot(true);
    resume_timer->setInterval(SNOOZE_S * 1000);
    connect(resume_timer, &QTimer::timeout, this, &Pill::_resume);

    compositing_timer = new QTimer(this);
    connect(compositing_timer, &QTimer::timeout, this, &Pill::_follow_compositing);
    compositing_timer->start(COMPOSITING_CHECK_MS);
    _follow_compositing();

    show();

    _setup_tray();

    if (Account* account = _signed_in_account()) _fetch_email(*account);

    if (settings_.ui_automation() && (tray || settings_.teruglees())) _start_focus_watch();
}

Pill::~Pill() {
    focus_watch_.stop();
    // The engine and its workers may outlive the pill (at exit, in tests); none may reach a pill that is
    // gone.
    engine.set_on_mic_error({});
    engine.set_on_error({});
    engine.set_on_state_changed({});
    gate_->close();
}

void Pill::_tick() {
    ++frame;
    _apply_visibility();
    const EngineState state = engine.state();
    const bool active = state == EngineState::recording || state == EngineState::processing;
    const int target_w = active ? rec_w : idle_w;
    const int target_h = active ? rec_h : idle_h;
    cur_w += (target_w - cur_w) * EASING;
    cur_h += (target_h - cur_h) * EASING;
    _lvl += (engine.level() - _lvl) * LEVEL_EASING;
    if (_opaque) _shape_to_outline();
    _place();
    update();
    if (isHidden()) timer->stop();
}

void Pill::_wake() {
    if (timer->isActive()) return;
    timer->start();
    _tick();
}

void Pill::_wake_later(const std::shared_ptr<LifeGate<Pill>>& gate) {
    // Queued with the pill as the context, so that a wake still on its way when the pill goes is dropped.
    gate->with([](Pill& pill) { QMetaObject::invokeMethod(&pill, &Pill::_wake, Qt::QueuedConnection); });
}

void Pill::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!timer->isActive()) timer->start();
}

void Pill::_place() {
    // With a single screen the cursor can be on no other, and asking where it is costs a round trip to
    // the display server on every tick.
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = screens.size() == 1 ? screens.front() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;  // no screen at all: stay where the window is
    const QRect r = screen->availableGeometry();
    const int x = r.x() + static_cast<int>(std::floor((r.width() - width()) / 2.0));
    const int y = r.y() + r.height() - height() - 8;
    if (x != pos().x() || y != pos().y()) move(x, y);
}

bool Pill::_autohide_active() const {
    return settings_.autohide() && settings_.ui_automation() && tray != nullptr;
}

void Pill::_apply_visibility() {
    if (engine.is_snoozed()) return;
    if (_menu_open) return;
    const EngineState state = engine.state();
    bool wanted = true;
    if (state != EngineState::recording && state != EngineState::processing && _autohide_active())
        wanted = _editable.load();
    if (wanted && isHidden())
        show();
    else if (!wanted && isVisible())
        hide();
}

void Pill::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        _menu(event->globalPosition().toPoint());
}

void Pill::_snooze_1h() {
    engine.snooze(SNOOZE_S);
    if (tray) hide();
    resume_timer->start();
}

void Pill::_resume() {
    engine.unsnooze();
    show();
}

Account* Pill::_signed_in_account() const {
    if (settings_.fixed().LEGACY_DIRECT) return nullptr;
    Account* account = engine.account();
    return account && account->is_logged_in() ? account : nullptr;
}

void Pill::_fetch_email(Account& account) {
    // The account lives as long as the process; the box is shared so a late worker never writes into a
    // pill that is gone.
    _email->fetch_started();
    try {
        std::thread([box = _email, &account] { box->fetch_finished(account.fetch_email()); }).detach();
    } catch (const std::system_error& error) {
        // Out of threads: the menu shows "✓ Ingelogd" and the next opening tries again.
        _email->fetch_abandoned();
        log_line(std::string("[!] kon e-mailadres niet ophalen: ") + error.what());
    }
}

}  // namespace mirla

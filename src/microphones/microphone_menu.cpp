#include "microphones/microphone_menu.h"

#include <QAction>
#include <QMessageBox>
#include <QWidget>
#include <mutex>
#include <system_error>
#include <thread>

#include "brand/house_style.h"
#include "core/log.h"
#include "engine/device_resolution.h"
#include "engine/engine.h"
#include "microphones/microphone_list.h"
#include "microphones/microphone_test.h"
#include "microphones/stay_open_menu.h"
#include "platform/platform_name.h"
#include "settings/live_settings.h"
#include "settings/settings_file.h"

namespace mirla {
namespace {

QString text_of(const std::string& utf8) { return QString::fromStdString(utf8); }

QAction* add_stay_open_choice(QMenu& menu, const QString& label, bool checked) {
    QAction* action = menu.addAction(label);
    action->setCheckable(true);
    action->setChecked(checked);
    action->setProperty("stayOpen", true);
    return action;
}

}  // namespace

void start_detached_worker(std::function<void()> work) { std::thread(std::move(work)).detach(); }

MicrophoneMenu::MicrophoneMenu(QWidget& owner, Engine& engine, LiveSettings& settings,
                               WorkerStart start_worker)
    : owner_(owner), engine_(engine), settings_(settings), start_worker_(std::move(start_worker)) {
    connect(this, &MicrophoneMenu::mic_tested, this, &MicrophoneMenu::_on_mic_tested);
}

MicrophoneMenu::~MicrophoneMenu() { gate_->close(); }

QMenu* MicrophoneMenu::_build_mic_menu() {
    auto menu = std::make_unique<_StayOpenMenu>("Microfoon");
    // Read before the audio lock, which nests no other lock.
    const std::string preference = settings_.device();
    const bool following_default = preference.empty();
    std::string active;
    std::vector<std::string> names;
    bool preference_missing = false;
    {
        std::lock_guard lock(_audio_lock());
        AudioSystem& audio = engine_.audio();
        // While the engine records, a refresh would pull its stream away; the list it has is used.
        if (!engine_.stream_open().load()) _reinit_audio(audio);
        active = active_mic_name(audio, preference);
        names = available_input_devices(audio);
        preference_missing = !following_default && !resolve_device(audio, preference);
    }

    if (preference_missing) {
        menu->addAction(text_of("⚠ Voorkeur '" + preference + "' niet verbonden. Nu actief: " + active))
            ->setEnabled(false);
        menu->addSeparator();
    }
    QAction* default_action = add_stay_open_choice(
        *menu, text_of(std::string("Systeemstandaard (volgt ") + system_name() + ")"), following_default);
    connect(default_action, &QAction::triggered, this, [this] { _set_mic(""); });
    menu->addSeparator();

    std::vector<std::pair<QAction*, std::string>> actions;
    if (names.empty()) menu->addAction("(geen microfoon gevonden)")->setEnabled(false);
    for (const std::string& name : names) {
        const auto [label, marked] = _mic_label(name, following_default, active);
        QAction* action = add_stay_open_choice(*menu, label, marked);
        connect(action, &QAction::triggered, this, [this, name] { _set_mic(name); });
        actions.emplace_back(action, name);
    }
    menu->addSeparator();
    connect(menu->addAction("Microfoon testen (spreek even)"), &QAction::triggered, this,
            &MicrophoneMenu::_test_mic);

    // The old submenu goes only now: its main menu has closed by the time a new one is built.
    menu_ = std::move(menu);
    _mic_default_action = default_action;
    _mic_actions = std::move(actions);
    return menu_.get();
}

std::pair<QString, bool> MicrophoneMenu::_mic_label(const std::string& name, bool following_default,
                                                    const std::string& active) const {
    const bool chosen = !following_default && _same_mic(name, settings_.device());
    const bool is_active = _same_mic(name, active);
    const std::string label = (chosen ? "● " : "○ ") + name + (is_active ? "  (nu actief)" : "");
    return {text_of(label), chosen || is_active};
}

void MicrophoneMenu::_refresh_mic_marks() {
    if (!menu_) return;
    const std::string preference = settings_.device();
    const bool following_default = preference.empty();
    std::string active;
    {
        std::lock_guard lock(_audio_lock());
        active = active_mic_name(engine_.audio(), preference);
    }
    // Qt has already flipped the triggered entry's check; every state is set afresh, so an entry that
    // was marked before stays marked.
    _mic_default_action->setChecked(following_default);
    for (const auto& [action, name] : _mic_actions) {
        const auto [label, marked] = _mic_label(name, following_default, active);
        action->setText(label);
        action->setChecked(marked);
    }
    menu_->update();
}

void MicrophoneMenu::_set_mic(const std::string& name) {
    settings_.set_device(name);
    _save_cfg(Json{{"device", name}});
    _refresh_mic_marks();
}

void MicrophoneMenu::_test_mic() {
    try {
        start_worker_([&audio = engine_.audio(), &stream_open = engine_.stream_open(), &settings = settings_,
                       gate = gate_] {
            const double peak = _record_test_peak(audio, stream_open, settings.device());
            gate->with([peak](MicrophoneMenu& menu) { emit menu.mic_tested(peak); });
        });
    } catch (const std::system_error& e) {
        log_line(std::string("[!!] microfoontest niet gestart: ") + e.what());
        // Shown from the event loop, as a verdict would be: the menu that chose the test is still closing.
        QMetaObject::invokeMethod(
            this,
            [this] {
                owner_.show();
                test_box(text_of("De microfoontest kon niet starten. Probeer het zo nog eens."));
            },
            Qt::QueuedConnection);
        return;
    }
    // Without a word the 1.2 s of listening look like nothing happened.
    listening_.push_back(test_box("Luisteren…"));
}

void MicrophoneMenu::_on_mic_tested(double peak) {
    owner_.show();
    const QString verdict = text_of(_mic_verdict(peak));
    // The tests share the audio lock and so end one after the other, each answering the oldest box.
    QPointer<QMessageBox> box;
    if (!listening_.empty()) {
        box = listening_.front();
        listening_.pop_front();
    }
    if (box)
        box->setText(verdict);
    else
        test_box(verdict);
}

QMessageBox* MicrophoneMenu::test_box(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, "Mirla, microfoontest", text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    apply_house_style(*box);
    // Modal like every Mirla dialog, but without a local loop: the verdict must be able to reach it.
    box->open();
    return box;
}

}  // namespace mirla

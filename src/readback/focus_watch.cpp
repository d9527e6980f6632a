#include "readback/focus_watch.h"

#include <chrono>
#include <condition_variable>
#include <utility>

#include "core/log.h"
#include "engine/engine.h"
#include "readback/field_probes.h"
#include "readback/readback_pair.h"
#include "settings/live_settings.h"

namespace mirla {
namespace {

constexpr std::chrono::milliseconds PASS_PAUSE{350};

}  // namespace

FocusWatch::FocusWatch(Engine& engine, LiveSettings& settings, MakeClient make_uia_client,
                       SignedInAccount signed_in_account, std::atomic<bool>& editable,
                       QuestionWaiting question_waiting)
    : engine_(engine),
      settings_(settings),
      make_uia_client_(std::move(make_uia_client)),
      signed_in_account_(std::move(signed_in_account)),
      editable_(editable),
      question_waiting_(std::move(question_waiting)) {}

FocusWatch::~FocusWatch() { stop(); }

void FocusWatch::stop() {
    if (_watch_thread.joinable()) {
        _watch_thread.request_stop();
        _watch_thread.join();
    }
}

void FocusWatch::_start_focus_watch() {
    if (_watching || !settings_.ui_automation()) return;
    _watching = true;
    try {
        _watch_thread = std::jthread([this](std::stop_token stop) { _focus_watch(stop); });
    } catch (const std::exception& error) {
        _watching = false;
        log_line(std::string("[!] focus watch niet gestart: ") + error.what());
    }
}

Terugleesdetectie* FocusWatch::terugleesdetectie(FieldProbes& probes) {
    if (!settings_.teruglees() || !settings_.ui_automation()) return nullptr;
    const double wacht = settings_.fixed().TERUGLEES_WACHT;
    Terugleesdetectie& detector = _terugleesdetectie.get_or_make([&] {
        return std::make_unique<Terugleesdetectie>(
            [&probes] { return probes._focus_element(); }, &FieldProbes::_veld_sleutel,
            &FieldProbes::_is_wachtwoordveld, &FieldProbes::_lees_veld,
            [this](const std::string& ingevoegd, const std::string& teruggelezen) {
                _verstuur_terugleespaar(signed_in_account_(), ingevoegd, teruggelezen, question_waiting_);
            },
            wacht);
    });
    detector.wacht_s = wacht;
    return &detector;
}

void FocusWatch::_focus_watch(std::stop_token stop) {
    // The platform's client belongs to this thread: COM apartments and libatspi are bound to one.
    std::unique_ptr<UiAutomationClient> client;
    try {
        if (make_uia_client_) client = make_uia_client_();
    } catch (const std::exception& error) {
        log_line(std::string("[!] UI Automation: ") + error.what());
    }
    FieldProbes probes(client.get());
    std::mutex pause_mutex;
    std::condition_variable_any pause;
    while (!stop.stop_requested()) {
        editable_.store(probes.focused_is_editable());
        try {
            if (Terugleesdetectie* detector = terugleesdetectie(probes)) {
                const std::optional<std::string> text = engine_.take_teruglees_tekst();
                if (text && !text->empty()) detector->onthoud(text);
                detector->tick();
            }
        } catch (const std::exception& error) {
            log_line(std::string("[!] terugleesdetectie: ") + error.what());
        }
        probes.release_dropped();
        std::unique_lock lock(pause_mutex);
        pause.wait_for(lock, stop, PASS_PAUSE, [] { return false; });
    }
    // The remembered element is this thread's and goes with its client.
    if (Terugleesdetectie* detector = _terugleesdetectie.existing()) detector->vergeet();
}

}  // namespace mirla

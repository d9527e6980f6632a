#include "readback/focus_watch.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <utility>

#include "core/log.h"
#include "engine/engine.h"
#include "readback/arrival_check.h"
#include "readback/field_probes.h"
#include "readback/readback_pair.h"
#include "settings/live_settings.h"

namespace mirla {
namespace {

constexpr std::chrono::milliseconds PASS_PAUSE{350};
// A sample older than two passes may miss what the user typed since.
constexpr std::chrono::milliseconds SAMPLE_FRESH{1000};
// Enough to hold one from before the keys when a pass fell between them and the check.
constexpr std::size_t SAMPLES_KEPT = 4;

// The newest sample taken before `keys_at`, if it is fresh; a later one may already show the text.
const FieldSample* sample_before(const std::deque<FieldSample>& samples,
                                 std::chrono::steady_clock::time_point keys_at) {
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) {
        if (it->taken_at < keys_at) return keys_at - it->taken_at < SAMPLE_FRESH ? &*it : nullptr;
    }
    return nullptr;
}

}  // namespace

struct FocusWatch::ArrivalSlot {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::optional<InsertedText> inserted;
    // The latest samples, newest last; focus-watch thread only.
    std::deque<FieldSample> samples;
};

FocusWatch::FocusWatch(Engine& engine, LiveSettings& settings, MakeClient make_uia_client,
                       SignedInAccount signed_in_account, std::atomic<bool>& editable,
                       QuestionWaiting question_waiting, EditableChanged editable_changed)
    : engine_(engine),
      settings_(settings),
      make_uia_client_(std::move(make_uia_client)),
      signed_in_account_(std::move(signed_in_account)),
      editable_(editable),
      question_waiting_(std::move(question_waiting)),
      editable_changed_(std::move(editable_changed)),
      arrival_(std::make_shared<ArrivalSlot>()) {}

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
    if (client) {
        engine_.set_on_inserted([slot = arrival_](const InsertedText& inserted) {
            {
                std::lock_guard lock(slot->mutex);
                slot->inserted = inserted;
            }
            slot->woken.notify_all();
        });
    }
    while (!stop.stop_requested()) {
        try {
            if (client) check_arrival(*client);
        } catch (const std::exception& error) {
            log_line(std::string("[!] aankomstcontrole: ") + error.what());
        }
        const bool editable = probes.focused_is_editable();
        if (editable_.exchange(editable) != editable && editable_changed_) editable_changed_();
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
        std::unique_lock lock(arrival_->mutex);
        arrival_->woken.wait_for(lock, stop, PASS_PAUSE, [this] { return arrival_->inserted.has_value(); });
    }
    engine_.set_on_inserted({});
    // The remembered element is this thread's and goes with its client.
    if (Terugleesdetectie* detector = _terugleesdetectie.existing()) detector->vergeet();
}

void FocusWatch::check_arrival(UiAutomationClient& client) {
    std::optional<InsertedText> inserted;
    {
        std::lock_guard lock(arrival_->mutex);
        inserted = std::exchange(arrival_->inserted, std::nullopt);
    }
    const auto focused = [&client] { return client.focused_element(); };
    if (inserted) {
        const FieldSample* before = sample_before(arrival_->samples, inserted->sent_at);
        if (before && await_arrival(*before, character_count(inserted->text), focused) == Arrival::missing) {
            engine_.text_not_arrived(*inserted);
        }
        arrival_->samples.clear();
        return;
    }
    // While the hotkey is held or the text is on its way, the field is the one the text will go to.
    if (engine_.state() == EngineState::idle) {
        arrival_->samples.clear();
        return;
    }
    std::unique_ptr<UiElement> element;
    try {
        element = focused();
    } catch (const std::exception&) {
        // No focus to be had: no sample, and the check will say nothing.
    }
    std::optional<FieldSample> sample = element ? sample_field(*element) : std::nullopt;
    if (!sample) {
        // The focus is on a field that gives none: what was sampled of another one says nothing of it.
        arrival_->samples.clear();
        return;
    }
    if (arrival_->samples.size() == SAMPLES_KEPT) arrival_->samples.pop_front();
    arrival_->samples.push_back(std::move(*sample));
}

}  // namespace mirla

#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "platform/ui_automation.h"
#include "readback/detector_slot.h"

namespace mirla {

class Account;
class Engine;
class FieldProbes;
class LiveSettings;

// The focus watch: a thread of its own that, every pass, notes whether the focused element is editable
// (for "Alleen tonen in tekstvelden") and drives the read-back detector while read-back learning is on;
// and the menu's switch for that learning, which asks for consent first. Started and switched on the UI
// thread; the thread is stopped and joined when the watch goes, or earlier by `stop`.
class FocusWatch {
  public:
    using MakeClient = std::function<std::unique_ptr<UiAutomationClient>()>;
    // The account when the client is signed in outside legacy direct mode; null otherwise.
    using SignedInAccount = std::function<Account*()>;

    // Told, on a sending worker's thread, that the service holds a question about a sent pair.
    using QuestionWaiting = std::function<void()>;
    // Told, on the watch's thread, that the editable flag changed; it must return at once.
    using EditableChanged = std::function<void()>;

    // `make_uia_client` makes the accessibility client on the watch's own thread; `editable` is where
    // each pass writes whether the focused element takes text.
    FocusWatch(Engine& engine, LiveSettings& settings, MakeClient make_uia_client,
               SignedInAccount signed_in_account, std::atomic<bool>& editable,
               QuestionWaiting question_waiting = {}, EditableChanged editable_changed = {});
    ~FocusWatch();
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;

    // Starts the thread once, and only while UI Automation is on; a failure to start is logged.
    void _start_focus_watch();
    void _focus_watch(std::stop_token stop);
    // One pass's part of the arrival check: a sample of the focused field while a dictation is under
    // way, and the check of a dictation just inserted. Focus-watch thread.
    void check_arrival(UiAutomationClient& client);
    // The menu item "Leren van mijn verbeteringen": on only after consent, off at once.
    void _toggle_teruglezen();
    // The detector while read-back learning is on, made with `probes` the first time; none otherwise.
    Terugleesdetectie* terugleesdetectie(FieldProbes& probes);
    // Stops the thread and waits for it; nothing when none runs.
    void stop();

    bool watching() const { return _watching; }
    std::thread::id thread_id() const { return _watch_thread.get_id(); }

  private:
    Engine& engine_;
    LiveSettings& settings_;
    const MakeClient make_uia_client_;
    const SignedInAccount signed_in_account_;
    std::atomic<bool>& editable_;
    const QuestionWaiting question_waiting_;
    const EditableChanged editable_changed_;
    bool _watching = false;
    DetectorSlot _terugleesdetectie;
    // The dictation whose arrival the watch checks next; shared with the engine's callback, which may
    // still run while the watch goes.
    struct ArrivalSlot;
    const std::shared_ptr<ArrivalSlot> arrival_;
    // Runs `_focus_watch`; declared last, so that it has stopped before anything it reads goes.
    std::jthread _watch_thread;
};

}  // namespace mirla

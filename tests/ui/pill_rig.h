#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/account.h"
#include "account/web_account.h"
#include "engine/engine.h"
#include "fakes/fake_audio_system.h"
#include "fakes/fake_service.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_token_store.h"
#include "support/temp_home.h"
#include "ui/pill.h"

namespace mirla::test {

// How the client around the pill stands.
struct Situation {
    bool ui_automation = true;
    bool legacy_direct = false;
    bool signed_in = false;
    bool autohide = true;
    std::string language = "nl";
    std::string hotkey = "ctrl+shift";
    // What the service answers to GET /me; 404 when none.
    std::optional<FakeAnswer> me = std::nullopt;
    bool teruglees = false;
    double teruglees_wacht = 20.0;
    // The focus watch's accessibility client; by default none, as offscreen has no accessibility bus.
    std::function<std::unique_ptr<UiAutomationClient>()> uia_client = [] { return nullptr; };
    // Whether the screen has a compositing manager, asked at construction and on the slow timer.
    std::function<bool()> composites = [] { return true; };
};

// The URLs a web account handed to its browser; safe from any thread.
struct OpenedPages {
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex);
        return list;
    }
    mutable std::mutex mutex;
    std::vector<std::string> list;
};

// A pill on a real engine over the fake desktop and audio, in a fresh home folder, with an account whose
// /me is answered by a fake service and a web account whose browser only records what it is given. The clock
// starts at 1000 s and moves only when the test moves it.
struct PillRig {
    explicit PillRig(const Situation& situation = {});
    ~PillRig();

    // A tray icon, as the platform would have given one; offscreen there is no system tray.
    void give_tray();
    // Ticks the pill `n` times.
    void tick(int n = 1);

    TempHome home;
    FakeService service;
    std::atomic<double> now{1000.0};
    FakeDesktop desktop;
    FakeAudioSystem audio;
    LiveSettings settings;
    std::shared_ptr<FakeTokenState> tokens = std::make_shared<FakeTokenState>();
    std::unique_ptr<Account> account;
    std::shared_ptr<OpenedPages> opened = std::make_shared<OpenedPages>();
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Pill> pill;  // built last
};

}  // namespace mirla::test

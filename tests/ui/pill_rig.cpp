/*
 * Builds an engine, account, pill and web account from one Situation, each taking what was made
 * before it. The fake service and tokens are filled in before the account and pill exist. The
 * destructor drops the pill first, then waits for its e-mail fetches before the members go.
 */
#include "pill_rig.h"

#include <chrono>

#include "support/child_process.h"

namespace mirla::test {
namespace {

ResolvedSettings resolved_for(const Situation& s, const std::string& base_url) {
    ResolvedSettings r;
    r.LANGUAGE = s.language;
    r.ENGINE = "whisper";
    r.OUTPUT = "polished";
    r.INSERT_MODE = "paste";
    r.HOTKEY = s.hotkey;
    r.AUTOHIDE = s.autohide;
    r.BASE_URL = base_url;
    r.SERVER_URL = base_url + "/transcribe";
    if (s.legacy_direct) r.API_KEY = "legacy-key";
    r.LEGACY_DIRECT = s.legacy_direct;
    r.TERUGLEES = s.teruglees;
    r.TERUGLEES_WACHT = s.teruglees_wacht;
    return r;
}

}  // namespace

PillRig::PillRig(const Situation& situation)
    : settings(resolved_for(situation, service.base_url()), situation.ui_automation) {
    if (situation.me) service.answer("GET /me", *situation.me);
    // Set before the pill is built, because a signed-in pill asks for /me during construction.
    if (situation.signed_in) tokens->pair = {"access-token", "refresh-token"};
    account = std::make_unique<Account>(service.base_url(), std::make_unique<FakeTokenStore>(tokens));
    engine = std::make_unique<Engine>(settings, desktop, audio, [this] { return now.load(); });
    if (!situation.legacy_direct) engine->set_account(account.get());
    pill = std::make_unique<Pill>(*engine, settings, situation.uia_client, situation.composites);
    WebAccount::Options web;
    web.legacy_direct = situation.legacy_direct;
    web.open_browser = [pages = opened](const std::string& url, std::string&) {
        std::lock_guard lock(pages->mutex);
        pages->list.push_back(url);
        return true;
    };
    // Holds the shared box instead of the pill, so a late address still has somewhere to go after
    // the pill is gone.
    web.store_email = [box = pill->_email](std::optional<std::string> address) {
        box->store(std::move(address));
    };
    // Not owned: the rig's account outlives the pages opened here, which the tests wait for.
    pill->web =
        WebAccount::create(std::shared_ptr<Account>(std::shared_ptr<void>(), account.get()), std::move(web));
}

PillRig::~PillRig() {
    // Fetch workers are detached and use the account; it must outlive them.
    if (!pill) return;
    // This copy keeps the box countable after the reset below. The wait ends at zero fetches or
    // after 20 seconds.
    const std::shared_ptr<EmailBox> box = pill->_email;
    pill.reset();
    poll_until([&] { return box->fetches_in_flight() == 0; }, std::chrono::seconds(20));
}

// The pill is the icon's Qt parent, so the icon is deleted with it.
void PillRig::give_tray() { pill->tray = new QSystemTrayIcon(pill->_make_icon(), pill.get()); }

void PillRig::tick(int n) {
    for (int i = 0; i < n; ++i) pill->_tick();
}

}  // namespace mirla::test

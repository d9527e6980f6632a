#include "app/client.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "account/account.h"
#include "account/web_account.h"
#include "app/single_instance.h"
#include "core/log.h"
#include "engine/engine.h"
#include "engine/portaudio_system.h"
#include "platform/desktop.h"
#include "platform/token_store.h"
#include "ui/first_run.h"
#include "ui/pill.h"

namespace mirla {

int run_client(int argc, char** argv, LiveSettings& settings) {
    auto guard = claim_single_instance();
    if (!guard) return 1;

    QApplication app(argc, argv);
    app.setApplicationName("Mirla by Kestrelwick");
    // Closing a dialog must not end a tray tool; only the menu's "Afsluiten" does.
    app.setQuitOnLastWindowClosed(false);

    // The engine's listeners start at once; the account is in place before the first dictation and
    // before the pill looks up the e-mail address.
    PortAudioSystem audio;
    const std::unique_ptr<Desktop> desktop = make_desktop();
    desktop->use_paste_options({settings.fixed().INSERT_PER_APP, settings.fixed().RESTORE_CLIPBOARD});
    Account account(settings.fixed().BASE_URL, make_token_store());
    Engine engine(settings, *desktop, audio);
    if (!settings.fixed().LEGACY_DIRECT) engine.set_account(&account);

    // Error callbacks, tray icon, e-mail lookup, focus watch.
    Pill pill(engine, settings);

    // The menu's account and web-app items must be there while the welcome dialog is up, since the pill
    // and its menu already work then.
    // A notice from any thread, shown on the UI thread.
    const auto notify = [&pill](const std::string& text) {
        QMetaObject::invokeMethod(
            &pill, [&pill, text = QString::fromStdString(text)] { pill._on_transcribe_error(text); },
            Qt::QueuedConnection);
    };
    const auto web_account = make_web_account(
        settings, account, [box = pill._email](auto address) { box->store(std::move(address)); }, notify);
    pill.web = web_account;

    log_line(STARTUP_LINE);
    log_line(std::string("[--] versie ") + MIRLA_VERSION);

    first_start(settings, notify);

    // Then the first sign-in unless in legacy direct mode or signed in.
    start_first_signin(*web_account);

    const int status = app.exec();
    // Detached workers (a transcription, an e-mail lookup, a waiting sign-in) may still hold the engine,
    // the account and the pill: end the process here, as they end with it, instead of destroying those
    // objects under their feet. Every setting was written when it was made; only the log needs flushing.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace mirla

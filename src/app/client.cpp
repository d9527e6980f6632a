#include "app/client.h"

#include <QApplication>

#include "app/log.h"
#include "app/single_instance.h"

namespace mirla {

int run_client(int argc, char** argv, LiveSettings& settings) {
    auto guard = claim_single_instance();
    if (!guard) return 1;

    QApplication app(argc, argv);
    app.setApplicationName("Mirla by Kestrelwick");
    // Closing a dialog must not end a tray tool; only the menu's "Afsluiten" does.
    app.setQuitOnLastWindowClosed(false);

    // Next in this order, as their subsystems arrive: the Engine (its listeners start at once), then the
    // Pill for it (error callbacks, tray icon, focus watch).

    log_line(STARTUP_LINE);

    // Then the first-run welcome, and the first sign-in unless in legacy direct mode or signed in.

    return app.exec();
}

}  // namespace mirla

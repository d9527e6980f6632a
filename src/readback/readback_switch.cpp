// The menu item "Leren van mijn verbeteringen": on only after consent, off at once.
#include "readback/consent.h"
#include "readback/focus_watch.h"
#include "settings/live_settings.h"
#include "settings/settings_file.h"

namespace mirla {

void FocusWatch::_toggle_teruglezen() {
    if (!settings_.teruglees()) {
        if (!ask_readback_consent(teruglees_uitleg(settings_.fixed().TERUGLEES_WACHT))) return;
        settings_.set_teruglees(true);
        _start_focus_watch();
        _save_cfg(Json{{"teruglezen", true}});
        return;
    }
    settings_.set_teruglees(false);
    // A read-back that waits now would read a field the user no longer agreed to share.
    if (Terugleesdetectie* detector = _terugleesdetectie.existing()) detector->vergeet();
    _save_cfg(Json{{"teruglezen", false}});
}

}  // namespace mirla

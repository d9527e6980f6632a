// The menu item "Leren van mijn verbeteringen": on only after consent, off at once.
#include "settings/settings_file.h"
#include "readback/consent.h"
#include "ui/pill.h"

namespace mirla {

void Pill::_toggle_teruglezen() {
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

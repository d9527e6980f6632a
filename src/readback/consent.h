#pragma once
#include <string>

namespace mirla {

// The explanation shown before read-back learning is switched on, with the wait `wacht_s` in whole
// seconds (truncated; a wait that is no finite number shows the default).
std::string teruglees_uitleg(double wacht_s);

// Shows the consent dialog (modal, on the UI thread); true only when the user chose "Aanzetten".
bool ask_readback_consent(const std::string& uitleg);

}  // namespace mirla

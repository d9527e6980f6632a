#pragma once
#include <string>

namespace mirla {

// The notice that a read-back question waits in the word list.
inline constexpr const char* VRAAG_MELDING_TITEL = "Mirla, woordenlijst";
inline constexpr const char* VRAAG_MELDING =
    "Er staat een vraag over een verbeterd woord voor je klaar. Kies 'Woordenlijst' in het menu om hem te "
    "beantwoorden.";

// The local calendar date of a wall-clock time in seconds since the epoch, as "2026-12-21". Never fails.
std::string local_date(double wall_seconds);

// Whether the notice may be shown on `today`: at most once a day, also across restarts, so the date of
// the last notice is kept in the settings file ("woordvraag_gemeld"). Answering yes marks `today`.
// Never fails; a settings file that cannot be written only means a later notice may come again.
bool _vraag_melden_op(const std::string& today);

}  // namespace mirla

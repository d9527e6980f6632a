#pragma once
#include <QString>

#include "platform/x11/selection_fetches.h"

namespace mirla {

// Puts `text` on CLIPBOARD and, where the system has one, PRIMARY (which X terminals paste with
// Shift+Insert). With `restore`, what each held before comes back once an application has fetched the
// text and a moment has passed, or after a few seconds when none asks; a selection that someone else
// took meanwhile is left alone. Consecutive pastes keep the first one's original content. True when the
// client owns CLIPBOARD afterwards. UI thread only. Never fails.
bool own_selections(const QString& text, bool restore);

}  // namespace mirla

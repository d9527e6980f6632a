#pragma once
#include <string>

#include "support/child_process.h"

namespace mirla::test {

// How field_window is started to show one field of `kind` holding `text` on the accessibility bus.
inline ChildProcess::Options qt_field_options(const std::string& kind, const std::string& text) {
    ChildProcess::Options options;
    options.env = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_QPA_PLATFORM=xcb", "READBACK_FIELD=" + kind,
                   "READBACK_TEXT=" + text};
    return options;
}

}  // namespace mirla::test

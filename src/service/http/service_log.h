#pragma once
#include <functional>
#include <string>

namespace mirla::service {

// Where the service's log lines go: standard error (the journal under systemd) unless a test catches them.
// Safe from any thread; never fails.
using LogSink = std::function<void(const std::string& line)>;
LogSink stderr_log();

}  // namespace mirla::service

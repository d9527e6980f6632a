#pragma once
#include <string>
#include <vector>

namespace mirla::service {

// Whether GET /metrics is answered to a peer: one on this machine, or one of `peers` (the configured proxy,
// where the scraper sits). A request that a proxy forwarded for someone else carries X-Forwarded-For or
// Forwarded and is refused even from those addresses: a proxy on this machine would otherwise open the
// figures to whoever reaches the proxy.
bool metrics_reader_allowed(const std::string& remote_addr, bool forwarded,
                            const std::vector<std::string>& peers);

}  // namespace mirla::service

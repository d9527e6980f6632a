#pragma once
#include <chrono>
#include <string>

namespace mirla {

inline constexpr std::chrono::seconds LOGOUT_TIMEOUT{10};

// Asks the service to end the sign-in that `refresh_token` belongs to: POST `base_url` + "/auth/logout"
// with {"refresh_token": …}, time-out 10 s. True when the service took it or has no such route (404, an
// older service); otherwise false and logged, without the token. Blocks for up to the time-out. Never fails.
bool revoke_signin(const std::string& base_url, const std::string& refresh_token);

// `revoke_signin` on a thread of its own, so that signing out never waits for the service; returns at
// once. Nothing when `refresh_token` is empty. Never fails.
void revoke_signin_in_background(std::string base_url, std::string refresh_token);

}  // namespace mirla

#pragma once
#include <string>

#include "settings/settings_file.h"

namespace mirla {

class Account;

// The read-back pair as the service takes it: exactly "ingevoegd" then "teruggelezen".
Json terugleespaar(const std::string& ingevoegd, const std::string& teruggelezen);

// Posts the pair to /vocab-questions/edit from a detached worker of its own and returns at once; the
// answer is not looked at. Nothing is sent when `account` is null (signed out, legacy direct mode).
// `account` must outlive the worker (see `readback_sends_in_flight`). Never fails.
void _verstuur_terugleespaar(Account* account, const std::string& ingevoegd, const std::string& teruggelezen);

// Workers started by `_verstuur_terugleespaar` that have not finished, for an orderly end.
int readback_sends_in_flight() noexcept;

}  // namespace mirla

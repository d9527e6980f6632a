#pragma once
#include <functional>
#include <string>

#include "settings/settings_file.h"
#include "shared/http_client.h"

namespace mirla {

class Account;

// The read-back pair as the service takes it: exactly "ingevoegd" then "teruggelezen".
Json terugleespaar(const std::string& ingevoegd, const std::string& teruggelezen);

// Whether the service's answer to a read-back pair says that a question now waits in the word list
// ({"question": true}); no for any other answer, so a service that does not say it is never misread.
bool question_waiting(const HttpResponse& answer);

// Posts the pair to /vocab-questions/edit from a detached worker of its own and returns at once. When the
// answer says that a question waits, `on_question` runs on that worker. Nothing is sent when `account` is
// null (signed out, legacy direct mode). `account` must outlive the worker (see
// `readback_sends_in_flight`). Never fails.
void _verstuur_terugleespaar(Account* account, const std::string& ingevoegd, const std::string& teruggelezen,
                             std::function<void()> on_question = {});

// Workers started by `_verstuur_terugleespaar` that have not finished, for an orderly end.
int readback_sends_in_flight() noexcept;

}  // namespace mirla

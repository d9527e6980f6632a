#pragma once
#include <vector>

#include "settings/settings_file.h"
#include "shared/correction_derivation.h"

namespace mirla {

class Account;

// GET /corrections through the authorised request: the body of a 200 answer as JSON, whatever its shape;
// an empty array when signed out, on a transport failure, another status or a body that is not JSON.
// Never fails.
Json fetch_corrections(Account& account);

// Adds each pair's misheard form to the variants of its canonical form in the user's word list, fetched
// once for the whole call: one POST /corrections per pair whose misheard form the list does not already
// hold. `account` is none in legacy direct mode. Gives the number of POSTs answered 200 or 201; 0 when
// signed out, without a request. A word list of another shape than an array of entries with text members
// counts as empty. Never fails.
int learn_corrections(Account* account, const std::vector<CorrectionPair>& pairs);

}  // namespace mirla

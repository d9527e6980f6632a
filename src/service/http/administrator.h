#pragma once
#include "service/storage/storage.h"

namespace mirla::service {

// Whether `user` may change what holds for everyone on this service (the recogniser settings): the first
// account, the one that set the service up.
bool is_administrator(Storage& storage, const User& user);

}  // namespace mirla::service

/*
 * Compares the user's id with storage's first user id, caching nothing.
 */
#include "service/http/administrator.h"

namespace mirla::service {

bool is_administrator(Storage& storage, const User& user) { return storage.first_user_id() == user.id; }

}  // namespace mirla::service

/*
 * Serves the token operations from a state shared with the test, which sees each change at once
 * and can make operations fail by setting an error text.
 */
#include "platform/fake/fake_token_store.h"

namespace mirla {

bool FakeTokenStore::read(TokenPair& pair, std::string& error) {
    // Counts failed reads too, whereas writes and clears count only when they succeed.
    ++state_->reads;
    if (state_->read_error) {
        pair = {};
        error = *state_->read_error;
        return false;
    }
    pair.access = state_->pair.access;
    pair.refresh = state_->pair.refresh;
    return true;
}

bool FakeTokenStore::write(const TokenPair& pair, std::string& error) {
    if (state_->write_error) {
        error = *state_->write_error;
        return false;
    }
    ++state_->writes;
    state_->pair.access = pair.access;
    state_->pair.refresh = pair.refresh;
    return true;
}

bool FakeTokenStore::clear(std::string& error) {
    // Clearing fails on the same setting as writing; there is no separate error for it.
    if (state_->write_error) {
        error = *state_->write_error;
        return false;
    }
    ++state_->clears;
    state_->pair = {};
    return true;
}

}  // namespace mirla

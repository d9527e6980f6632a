#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "platform/common/token_blob.h"
#include "platform/token_store.h"

namespace mirla {
namespace {

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct SecretDeleter {
    void operator()(gchar* p) const { secret_password_free(p); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorDeleter>;
using SecretText = std::unique_ptr<gchar, SecretDeleter>;

const SecretSchema* token_schema() {
    static const SecretSchema schema = {
        "nl.kestrelwick.Mirla.Tokens",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr const char* ACCOUNT = "service";

std::string describe(const GError* e) {
    return std::string("Secret Service: ") + (e ? e->message : "unknown error");
}

// One item in the user's default keyring (gnome-keyring, KWallet) whose secret is both tokens as one JSON
// value, so that the pair is always read and written whole.
class SecretTokenStore final : public TokenStore {
  public:
    bool read(TokenPair& pair, std::string& error) override {
        pair = {};
        GError* raw = nullptr;
        SecretText value(
            secret_password_lookup_sync(token_schema(), nullptr, &raw, "account", ACCOUNT, nullptr));
        ErrorHandle failure(raw);
        if (failure) {
            error = describe(failure.get());
            return false;
        }
        // No item, or a locked keyring that the Secret Service does not unlock without a prompt.
        if (!value) return true;
        auto stored = parse_token_blob(value.get());
        if (!stored) {
            error = "Secret Service: the stored item is not a token pair";
            return false;
        }
        pair = std::move(*stored);
        return true;
    }

    bool write(const TokenPair& pair, std::string& error) override {
        const std::string value = token_blob(pair);
        GError* raw = nullptr;
        const gboolean stored =
            secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, "Mirla aanmelding",
                                       value.c_str(), nullptr, &raw, "account", ACCOUNT, nullptr);
        ErrorHandle failure(raw);
        if (stored && !failure) return true;
        error = describe(failure.get());
        return false;
    }

    bool clear(std::string& error) override {
        GError* raw = nullptr;
        secret_password_clear_sync(token_schema(), nullptr, &raw, "account", ACCOUNT, nullptr);
        ErrorHandle failure(raw);
        if (!failure) return true;  // removing an item that is not there is no failure
        error = describe(failure.get());
        return false;
    }
};

}  // namespace

std::unique_ptr<TokenStore> make_token_store() { return std::make_unique<SecretTokenStore>(); }

}  // namespace mirla

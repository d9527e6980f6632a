#pragma once
#include <optional>
#include <string>
#include <vector>

namespace mirla::service {

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 8750;
    bool public_listen = false;
    std::vector<std::string> host_names;  // names the service is reached by besides loopback ones
    std::string database;  // a postgresql:// URL, or a SQLite file; empty means the per-user data folder
    std::string api_key;
    // The recogniser settings this instance fixes; the ones not given come from the database's settings,
    // which the web app changes.
    std::optional<std::string> default_engine, whisper_url, whisper_key, whisper_model;
    // The file with the key that seals the upstream's key in the database; empty: beside a SQLite database,
    // made there on first need, and none for PostgreSQL.
    std::string secret_key_file;
    int whisper_timeout_s = 120;    // a whole call to the Whisper server, however slowly it answers
    std::string tls_cert, tls_key;  // PEM files; both set: the service speaks HTTPS itself
    std::string behind_proxy;       // the address of a proxy in front that terminates TLS
    std::size_t workers = 16;
    int request_timeout_s = 30;  // a request's head and body, and its answer, each within this time
    int access_token_s = 3600;   // how long an access token lives; its refresh token outlives it
};

// The options of the command line (argv without the program name) and the environment
// (MIRLA_API_KEY, MIRLA_WHISPER_KEY: keys kept out of the process list). On a mistake, the Dutch message.
struct ParsedOptions {
    std::optional<ServiceOptions> options;
    std::string error;
    bool help = false;
};
ParsedOptions parse_service_options(const std::vector<std::string>& args, const std::string& env_api_key,
                                    const std::string& env_whisper_key);
std::string usage_text();

// $XDG_DATA_HOME/mirla-service/mirla.sqlite3, else ~/.local/share/mirla-service/mirla.sqlite3.
std::string default_database_file(const char* xdg_data_home, const char* home);

}  // namespace mirla::service

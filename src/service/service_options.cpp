/*
 * Turns the command line and two environment values into ServiceOptions, or into a Dutch error
 * line or a request for help. Environment values are filled in first, so that options given on the
 * command line replace them. One loop then reads the arguments from left to right and stops at the
 * first error, and rules that span several options are checked after it. The small parsers at the
 * top accept a value only if the whole text fits.
 */
#include "service/service_options.h"

#include <arpa/inet.h>

#include <charconv>

namespace mirla::service {
namespace {

// Splits at the last colon, because an IPv6 address contains colons itself: "[::1]:8750" gives
// host "::1" and port 8750, with the brackets removed. An empty host, as in ":8750", is refused.
// The options are written only after every check has passed, so a failure leaves them unchanged.
bool parse_listen(const std::string& value, ServiceOptions& o) {
    const auto colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = value.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = 0;
    const char* first = value.data() + colon + 1;
    const char* last = value.data() + value.size();
    const auto [end, ec] = std::from_chars(first, last, port);
    // The end check refuses trailing text such as "8750x". An empty port or a number too large for
    // an int already shows up in ec.
    if (ec != std::errc() || end != last || port < 1 || port > 65535) return false;
    o.host = host;
    o.port = port;
    return true;
}

// A whole number from `low` to `high`, written plainly; none otherwise.
std::optional<int> whole_number(const std::string& value, int low, int high) {
    // from_chars skips no spaces and takes no plus sign, so " 5", "+5" and "5s" all fail.
    int n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n < low || n > high) return std::nullopt;
    return n;
}

// Accepts numeric addresses only, without a name lookup, so "localhost" is refused. The buffer has
// the 16 bytes an IPv6 address needs; IPv4 uses 4 of them.
bool ip_address(const std::string& text) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

}  // namespace

// The defaults named here are plain text, so they must be changed by hand along with the values
// they describe.
std::string usage_text() {
    return "Gebruik: mirla-service [opties]\n"
           "  --listen HOST:POORT     luisteradres (standaard 127.0.0.1:8750)\n"
           "  --public                ook luisteren op een adres dat niet alleen deze computer bereikt\n"
           "  --host-name NAAM        naam waaronder browsers de dienst bereiken (herhaalbaar);\n"
           "                          loopback-namen en -adressen werken altijd\n"
           "  --database DOEL         postgresql://… of een SQLite-bestand\n"
           "                          (standaard $XDG_DATA_HOME/mirla-service/mirla.sqlite3)\n"
           "  --api-key SLEUTEL       vaste sleutel voor de directe modus (of MIRLA_API_KEY)\n"
           "  --engine NAAM           standaard herkenner: whisper of pocketsphinx\n"
           "  --whisper-url URL       OpenAI-compatibele transcriptiedienst\n"
           "  --whisper-key SLEUTEL   sleutel voor die dienst (of MIRLA_WHISPER_KEY)\n"
           "  --whisper-model NAAM    model voor die dienst (standaard whisper-1)\n"
           "                          deze vier gaan voor op wat in de webapp (Spraakherkenning) staat\n"
           "  --secret-key-file PAD   sleutelbestand (0600) waarmee de API-sleutel in de database wordt\n"
           "                          versleuteld; elke instantie van een team hetzelfde (standaard naast\n"
           "                          een SQLite-database, daar aangemaakt)\n"
           "  --whisper-timeout S     seconden voor een hele aanroep van die dienst (standaard 120)\n"
           "  --tls-cert BESTAND      certificaat(keten) in PEM: de dienst spreekt zelf HTTPS;\n"
           "                          SIGHUP leest het paar opnieuw in\n"
           "  --tls-key BESTAND       de sleutel bij dat certificaat, in PEM\n"
           "  --behind-proxy ADRES    adres van een proxy ervoor die TLS afhandelt; alleen van dat adres\n"
           "                          gelden X-Forwarded-For en X-Forwarded-Proto\n"
           "  --threads N             aantal werkthreads (standaard 16)\n"
           "  --request-timeout S     seconden voor de kop en inhoud van een verzoek (standaard 30)\n"
           "  --access-token-seconds S  levensduur van een toegangstoken (standaard 3600)\n";
}

ParsedOptions parse_service_options(const std::vector<std::string>& args, const std::string& env_api_key,
                                    const std::string& env_whisper_key) {
    ServiceOptions o;
    o.api_key = env_api_key;
    // An empty environment value leaves the key unset, so the optional still tells "not given"
    // from "given".
    if (!env_whisper_key.empty()) o.whisper_key = env_whisper_key;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help ends the parsing at once and skips the checks after the loop, but an error in an
        // earlier argument is reported first.
        if (a == "--help" || a == "-h") return {std::nullopt, {}, true};
        if (a == "--public") {
            o.public_listen = true;
            continue;
        }
        // Options that simply store their text are looked up as a pointer to the field to fill.
        // Those in the second table are optionals, which stay unset unless the option is given. A
        // repeated option overwrites the earlier value, whereas --host-name collects its values.
        std::string* target = a == "--database"          ? &o.database
                              : a == "--api-key"         ? &o.api_key
                              : a == "--tls-cert"        ? &o.tls_cert
                              : a == "--tls-key"         ? &o.tls_key
                              : a == "--secret-key-file" ? &o.secret_key_file
                                                         : nullptr;
        std::optional<std::string>* fixed = a == "--engine"          ? &o.default_engine
                                            : a == "--whisper-url"   ? &o.whisper_url
                                            : a == "--whisper-key"   ? &o.whisper_key
                                            : a == "--whisper-model" ? &o.whisper_model
                                                                     : nullptr;
        // A new option that takes a value must be named here or in one of the tables above, or it
        // is refused as unknown.
        const bool takes_value = target || fixed || a == "--listen" || a == "--threads" ||
                                 a == "--host-name" || a == "--request-timeout" || a == "--whisper-timeout" ||
                                 a == "--behind-proxy" || a == "--access-token-seconds";
        if (!takes_value) return {std::nullopt, "Onbekende optie: " + a};
        if (i + 1 >= args.size()) return {std::nullopt, "De optie " + a + " mist een waarde."};
        // The next argument is taken as the value whatever it looks like, so "--api-key --help"
        // stores "--help" as the key. Advancing i keeps the loop from reading it again as an
        // option.
        const std::string& value = args[++i];
        if (target)
            *target = value;
        else if (fixed)
            *fixed = value;
        else if (a == "--host-name")
            o.host_names.push_back(value);
        else if (a == "--listen" && !parse_listen(value, o))
            return {std::nullopt, "Ongeldig luisteradres \"" + value +
                                      "\"; verwacht HOST:POORT, bijvoorbeeld 127.0.0.1:8750."};
        else if (a == "--threads") {
            const auto n = whole_number(value, 1, 256);
            if (!n) return {std::nullopt, "Ongeldig aantal threads \"" + value + "\"; verwacht 1 tot 256."};
            o.workers = static_cast<std::size_t>(*n);
        } else if (int* seconds = a == "--request-timeout"        ? &o.request_timeout_s
                                  : a == "--whisper-timeout"      ? &o.whisper_timeout_s
                                  : a == "--access-token-seconds" ? &o.access_token_s
                                                                  : nullptr) {
            // The three time options share one range, so none can be zero or longer than an hour.
            const auto n = whole_number(value, 1, 3600);
            if (!n) return {std::nullopt, "Ongeldige tijd \"" + value + "\"; verwacht 1 tot 3600 seconden."};
            *seconds = *n;
        } else if (a == "--behind-proxy") {
            if (!ip_address(value))
                return {std::nullopt, "Ongeldig proxyadres \"" + value +
                                          "\"; verwacht een IP-adres, bijvoorbeeld 10.0.0.2."};
            o.behind_proxy = value;
        }
    }
    // Holds when exactly one of the two is empty. It waits until after the loop because the
    // options may come in either order.
    if (o.tls_cert.empty() != o.tls_key.empty()) return {std::nullopt, "Geef --tls-cert en --tls-key samen."};
    if (o.default_engine && *o.default_engine != "whisper" && *o.default_engine != "pocketsphinx")
        return {std::nullopt,
                "Onbekende herkenner \"" + *o.default_engine + "\"; kies whisper of pocketsphinx."};
    return {o, {}};
}

// Only an absolute XDG_DATA_HOME counts, as the XDG specification asks; "/data" gives
// "/data/mirla-service/mirla.sqlite3". Otherwise the path goes under HOME, or under the current
// directory when HOME is null or empty. The function only builds the path and creates nothing.
std::string default_database_file(const char* xdg_data_home, const char* home) {
    std::string base = xdg_data_home && *xdg_data_home == '/'
                           ? xdg_data_home
                           : std::string(home && *home ? home : ".") + "/.local/share";
    return base + "/mirla-service/mirla.sqlite3";
}

}  // namespace mirla::service

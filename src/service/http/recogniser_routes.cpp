#include "service/http/app_forms.h"
#include "service/http/host_rule.h"
#include "service/http/http_helpers.h"
#include "service/pages/signin_pages.h"
#include "service/transcription/upstream_check.h"
#include "service/transcription/upstream_url.h"

namespace mirla::service {
namespace {

// Long enough for a hosted upstream that starts a model, short enough that the administrator waits for it.
constexpr std::chrono::seconds TEST_DEADLINE{15};
// The upstream's answer is shown on the page; a runaway one is cut off.
constexpr std::size_t MAX_SHOWN_BYTES = 300;

std::string shortened(std::string text) {
    if (text.size() <= MAX_SHOWN_BYTES) return text;
    std::size_t cut = MAX_SHOWN_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "…";
}

RecogniserChange posted_change(const httplib::Request& req) {
    RecogniserChange change;
    change.engine = req.get_param_value("engine");
    change.whisper_url = trimmed_param(req, "whisper_url");
    change.whisper_key = trimmed_param(req, "api_key");
    change.whisper_model = trimmed_param(req, "model");
    change.clear_key = req.get_param_value("api_key_wissen") == "1";
    return change;
}

// The form's browser when it is the administrator's; otherwise none, and `res` holds the refusal.
std::optional<Browser> administrator_form(RouteContext& context, const httplib::Request& req,
                                          httplib::Response& res) {
    auto browser = browser_for_form(context, req, res);
    if (!browser) return std::nullopt;
    if (context.recogniser_settings && browser->user.is_admin) return browser;
    context.log("[!] " + req.path + " geweigerd: gebruiker " + std::to_string(browser->user.id) +
                " is geen beheerder");
    answer_html(res, 403,
                problem_page("Geen toegang",
                             "Alleen de beheerder van deze dienst kan de spraakherkenning "
                             "instellen."));
    return std::nullopt;
}

// Stored all the same: a Whisper server on the team's own network may speak only http, and the
// administrator is the one who knows whether that network can be read.
bool key_in_clear(const RecogniserChoice& choice) {
    const auto host = cleartext_host(choice.whisper_url);
    return !choice.whisper_key.empty() && host && !is_loopback_host(*host);
}

Notice panel_notice(std::string text, bool is_error) {
    return Notice{std::move(text), is_error, "spraakherkenning"};
}

void save(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    const auto browser = administrator_form(context, req, res);
    if (!browser) return;
    const std::string refused = context.recogniser_settings->store(posted_change(req));
    if (!refused.empty())
        return answer_app_page(context, req, res, *browser, panel_notice(refused, true), 400);
    context.log("instellingen van de herkenner gewijzigd (gebruiker " + std::to_string(browser->user.id) +
                ")");
    const bool in_clear = key_in_clear(context.recogniser_settings->current());
    redirect_with_notice(res, in_clear ? "herkenning-onversleuteld" : "herkenning-opgeslagen");
}

// Runs on the recognisers' workers, like a dictation: it waits on the upstream for up to the deadline.
void test_connection(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    const auto browser = administrator_form(context, req, res);
    if (!browser) return;
    const RecogniserChoice choice = context.recogniser_settings->trial_choice(posted_change(req));
    const UpstreamCheck check = check_upstream(choice, TEST_DEADLINE);
    context.log(std::string(check.ok ? "[OK]" : "[!]") +
                " verbinding met de Whisper-server getest: " + (check.ok ? "gelukt" : "mislukt"));
    answer_app_page(context, req, res, *browser, panel_notice(shortened(check.message), !check.ok), 200);
}

}  // namespace

std::optional<RecogniserPanel> recogniser_panel_for(RouteContext& context, const User& user) {
    if (!context.recogniser_settings || !user.is_admin) return std::nullopt;
    const RecogniserSettingsView v = context.recogniser_settings->view();
    return RecogniserPanel{v.engine,       v.whisper_url, v.whisper_model, v.key_set,
                           v.engine_fixed, v.url_fixed,   v.key_fixed,     v.model_fixed};
}

void add_recogniser_routes(Router& server, RouteContext& context) {
    server.Post("/app/spraakherkenning",
                [&context](const httplib::Request& req, httplib::Response& res) { save(context, req, res); });
    server.Post("/app/spraakherkenning/testen",
                [&context](const httplib::Request& req, httplib::Response& res) {
                    test_connection(context, req, res);
                });
}

}  // namespace mirla::service

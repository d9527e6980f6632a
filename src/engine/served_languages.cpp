#include "engine/served_languages.h"

#include <QString>
#include <QUrlQuery>
#include <algorithm>
#include <chrono>

#include "shared/http_client.h"

namespace mirla {
namespace {

// A question at start; a service that takes longer is treated as one that cannot tell.
constexpr auto ASK_TIMEOUT = std::chrono::seconds(10);

}  // namespace

std::optional<ServedLanguages> ask_served_languages(const std::string& base_url, const std::string& engine) {
    QUrlQuery query;
    query.addQueryItem("engine", QString::fromStdString(engine));
    HttpRequest request;
    request.url = base_url + "/languages?" + query.toString(QUrl::FullyEncoded).toStdString();
    request.timeout = ASK_TIMEOUT;
    const HttpResult result = http_send(request);
    if (!result.response || result.response->status != 200) return std::nullopt;
    const std::optional<Json> body = json_object(result.response->body);
    if (!body) return std::nullopt;
    const auto every = body->find("every_language");
    const auto languages = body->find("languages");
    if (every == body->end() || !every->is_boolean() || languages == body->end() || !languages->is_array())
        return std::nullopt;
    ServedLanguages served{every->get<bool>(), {}};
    for (const Json& language : *languages)
        if (language.is_string()) served.languages.push_back(language.get<std::string>());
    return served;
}

bool serves(const ServedLanguages& served, const std::string& language) {
    if (served.every_language) return true;
    // As the service reads the field: the primary subtag, lower-cased; "auto" and empty leave the choice to
    // a recogniser that can make it.
    const QString primary = QString::fromStdString(language).section('-', 0, 0).section('_', 0, 0).toLower();
    if (primary.isEmpty() || primary == "auto") return false;
    return std::any_of(served.languages.begin(), served.languages.end(), [&](const std::string& served_one) {
        return QString::fromStdString(served_one) == primary;
    });
}

}  // namespace mirla

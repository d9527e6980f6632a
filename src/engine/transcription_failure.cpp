/*
 * Words the Dutch messages for failed transcriptions and decides which failures are worth a
 * resend. For an error status the service's own detail is preferred over a fixed sentence. Without
 * any answer, no_answer_reason supplies the reason that unreachable_message wraps. The functions
 * keep no state, so workers may call them side by side.
 */
#include "engine/transcription_failure.h"

#include <QString>
#include <QUrl>

#include "shared/http_client.h"

namespace mirla {
namespace {

const char* const TRY_RESEND = "Probeer 'Laatste opname opnieuw versturen' in het menu.";
// A notice is a few lines; a service that sends pages of detail must not fill the screen.
constexpr qsizetype MAX_DETAIL_CHARS = 600;

std::string status_text(long status) { return "(HTTP " + std::to_string(status) + ")"; }

// Empty when the body is no JSON object or has no text under "detail"; the caller then uses its
// own sentence. Line breaks and runs of white space become single spaces.
std::string detail_of(const std::string& body) {
    const std::optional<Json> answer = json_object(body);
    if (!answer) return {};
    const auto detail = answer->find("detail");
    if (detail == answer->end() || !detail->is_string()) return {};
    QString text = QString::fromStdString(detail->get<std::string>()).simplified();
    if (text.size() > MAX_DETAIL_CHARS) {
        qsizetype cut = MAX_DETAIL_CHARS;
        // The limit counts UTF-16 units. When unit 600 is the first half of a surrogate pair, the
        // cut falls at 599 so that the character is not split.
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        text = text.left(cut) + QStringLiteral("…");
    }
    return text.toStdString();
}

}  // namespace

std::string unreachable_message(const std::string& reason) {
    return std::string("Server onbereikbaar. ") + TRY_RESEND + " (" + reason + ")";
}

TranscriptionFailure failure_of_status(long status, const std::string& body) {
    // So 503, 408 and 429 may be resent, while 413 may not.
    const bool resendable = status >= 500 || status == 408 || status == 429;
    const std::string detail = detail_of(body);
    if (detail.empty())
        return {resendable ? unreachable_message("HTTP " + std::to_string(status))
                           : "De server weigerde de opname. " + status_text(status),
                resendable};
    return {detail + " " + (resendable ? std::string(TRY_RESEND) + " " : std::string()) + status_text(status),
            resendable};
}

std::string service_address(const std::string& server_url) {
    const QUrl url(QString::fromStdString(server_url));
    if (!url.isValid() || url.host().isEmpty()) return server_url;
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString()
        .toStdString();
}

// The timeout is tested first, so the advice to start the service appears just for a local service
// that did not time out.
std::string no_answer_reason(const std::string& server_url, bool timed_out) {
    const std::string address = service_address(server_url);
    if (timed_out) return "de dienst op " + address + " antwoordde niet op tijd";
    const QString host = QUrl(QString::fromStdString(server_url)).host();
    // QUrl gives an IPv6 host without its brackets, hence the bare form here.
    const bool here = host == "127.0.0.1" || host == "localhost" || host == "::1";
    if (!here) return "de dienst op " + address + " is niet bereikbaar; controleer de netwerkverbinding";
    return "de dienst op " + address +
           " is niet bereikbaar; start hem met 'bash scripts/run.sh' in de map van Mirla, of met "
           "'systemctl --user start mirla-service' als Mirla geïnstalleerd is";
}

}  // namespace mirla

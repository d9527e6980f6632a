/*
 * Adds misheard forms to the account's word list. learn_corrections fetches the list once, indexes
 * it by lower-cased canonical form, and for each pair posts the matching entry with the new form
 * added. Its result is the number of entries the service accepted. The calls run one after another
 * on the caller's thread, which waits for them.
 */
#include "history/correction_learning.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

#include "account/account.h"

namespace mirla {
namespace {

struct WordListEntry {
    QString canonical;
    QStringList variants;
};

// A text member: absent or null is empty text; none when it holds anything else.
std::optional<QString> text_member(const Json& entry, const char* name) {
    const auto found = entry.find(name);
    if (found == entry.end() || found->is_null()) return QString();
    if (!found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// Splits at commas and drops empty pieces: "a, ,b" gives "a" and "b".
QStringList read_variants(const QString& text) {
    QStringList forms;
    for (const QString& piece : text.split(',')) {
        const QString form = piece.trimmed();
        if (!form.isEmpty()) forms.push_back(form);
    }
    return forms;
}

// The word list by lower-cased canonical form, the later entry winning. A list of any other shape than
// the service promises is treated as empty rather than half used.
std::map<QString, WordListEntry> index_word_list(const Json& list) {
    std::map<QString, WordListEntry> index;
    if (!list.is_array()) return {};
    for (const Json& entry : list) {
        if (!entry.is_object()) return {};
        const auto canonical = text_member(entry, "canonical");
        const auto variants = text_member(entry, "variants");
        if (!canonical || !variants) return {};
        index[canonical->toLower()] = WordListEntry{*canonical, read_variants(*variants)};
    }
    return index;
}

// Compares without regard to case, as the index does for canonical forms.
bool holds_form(const QStringList& variants, const QString& form) {
    const QString lower = form.toLower();
    for (const QString& variant : variants)
        if (variant.toLower() == lower) return true;
    return false;
}

}  // namespace

// No answer, a status other than 200 and unreadable JSON all give an empty array. The shape of a
// readable list is checked later, in index_word_list.
Json fetch_corrections(Account& account) {
    const std::optional<HttpResponse> response = account._authed("get", "/corrections");
    if (!response || response->status != 200) return Json::array();
    // With exceptions off, a parse error yields a discarded value, tested in the next step.
    Json list = Json::parse(response->body, nullptr, /*allow_exceptions=*/false);
    return list.is_discarded() ? Json::array() : list;
}

int learn_corrections(Account* account, const std::vector<CorrectionPair>& pairs) {
    if (!account || !account->is_logged_in()) return 0;
    const std::map<QString, WordListEntry> index = index_word_list(fetch_corrections(*account));
    int accepted = 0;
    for (const CorrectionPair& pair : pairs) {
        const QString misheard = QString::fromStdString(pair.misheard);
        const QString canonical = QString::fromStdString(pair.canonical);
        const auto found = index.find(canonical.toLower());
        // A known entry keeps the spelling of the list: with "Mirla" listed, a pair for "mirla"
        // extends that entry.
        WordListEntry entry = found != index.end() ? found->second : WordListEntry{canonical, {}};
        // Already listed: no request is sent and the pair is not counted.
        if (holds_form(entry.variants, misheard)) continue;
        entry.variants.push_back(misheard);
        // The entry goes out with its whole variant list, in the comma form read_variants splits:
        // "a" plus a new "b" is sent as "a, b".
        const Json body{{"canonical", entry.canonical.toStdString()},
                        {"variants", entry.variants.join(", ").toStdString()}};
        const std::optional<HttpResponse> response = account->_authed("post", "/corrections", body);
        // A refused or unanswered pair is left out of the count and the next one is still tried.
        if (response && (response->status == 200 || response->status == 201)) ++accepted;
    }
    return accepted;
}

}  // namespace mirla

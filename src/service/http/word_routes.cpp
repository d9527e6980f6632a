/*
 * Lets a signed-in user read and extend a personal word list, report an edit made after dictation
 * and fetch the questions that such edits led to. Each handler is wrapped by with_bearer_user,
 * which supplies the user, and storage is addressed with that user's id, not with one from the
 * request. The two posting handlers work in the same order: parse the body, check the members,
 * check the sizes, and only then store.
 */
#include "service/http/http_helpers.h"
#include "service/http/route_context.h"
#include "service/words/readback_questions.h"
#include "service/words/word_list.h"

namespace mirla::service {
namespace {

// "variants" as the client writes it (one text, forms separated by commas) or as a list of texts.
std::optional<std::vector<std::string>> posted_variants(const Json& body) {
    const auto it = body.find("variants");
    // A missing member means a word without variants and gives an empty list; nullopt is kept for
    // a wrong type, which the caller answers with 400.
    if (it == body.end()) return std::vector<std::string>{};
    if (it->is_string()) return split_variants(it->get<std::string>());
    if (!it->is_array()) return std::nullopt;
    std::vector<std::string> forms;
    for (const auto& v : *it) {
        // One element that is not a text rejects the whole list, so no part of it is stored.
        if (!v.is_string()) return std::nullopt;
        forms.push_back(v.get<std::string>());
    }
    return forms;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

void list_words(RouteContext& context, const User& user, const httplib::Request&, httplib::Response& res) {
    // Starts as an array so that an empty word list is sent as [] and not as null.
    Json list = Json::array();
    for (const auto& entry : context.storage.words(user.id))
        list.push_back(Json{{"canonical", entry.canonical}, {"variants", join_variants(entry.variants)}});
    answer_json(res, 200, list);
}

void save_words(RouteContext& context, const User& user, const httplib::Request& req,
                httplib::Response& res) {
    const auto body = json_object_body(req, res);
    // json_object_body was handed `res`, so nothing more is written here when it yields no body.
    if (!body) return;
    const auto canonical = text_member(*body, "canonical");
    const auto variants = posted_variants(*body);
    if (!canonical || blank(*canonical) || !variants)
        return answer_detail(res, 400, "Verwacht {\"canonical\": tekst, \"variants\": tekst}.");
    const WordEntry posted{*canonical, *variants};
    if (!within_word_bounds(posted))
        return answer_detail(res, 413, "Dat is te lang voor een woord of variant.");
    // Only a newly created entry gives 201; any other result of the save gives 200 with the same
    // body.
    const WordSave saved = save_word_entry(context.storage, user.id, posted);
    answer_json(res, saved == WordSave::created ? 201 : 200, Json{{"stored", true}});
}

void note_edit(RouteContext& context, const User& user, const httplib::Request& req, httplib::Response& res) {
    const auto body = json_object_body(req, res, MAX_READBACK_JSON_BYTES);
    if (!body) return;
    const auto inserted = text_member(*body, "ingevoegd");
    const auto read_back = text_member(*body, "teruggelezen");
    if (!inserted || !read_back)
        return answer_detail(res, 400, "Verwacht {\"ingevoegd\": tekst, \"teruggelezen\": tekst}.");
    // Checked before note_readback, so a pair that is too long is never compared.
    if (!readback_pair_fits(*inserted, *read_back))
        return answer_detail(res, 413, "De teksten zijn te lang om te vergelijken.");
    const bool stored =
        note_readback(context.storage, user.id, *inserted, *read_back, context.accounts.now());
    // Status 200 also covers an edit that led to no question; the client tells the two apart by
    // the boolean.
    answer_json(res, 200, Json{{"question", stored}});
}

void list_questions(RouteContext& context, const User& user, const httplib::Request&,
                    httplib::Response& res) {
    Json list = Json::array();
    for (const auto& q : context.storage.questions(user.id))
        list.push_back(Json{{"id", q.id}, {"misheard", q.misheard}, {"canonical", q.canonical}});
    answer_json(res, 200, list);
}

}  // namespace

void add_word_routes(Router& server, RouteContext& context) {
    server.Get("/corrections", with_bearer_user(context, list_words));
    server.Post("/corrections", with_bearer_user(context, save_words));
    server.Post("/vocab-questions/edit", with_bearer_user(context, note_edit));
    server.Get("/vocab-questions", with_bearer_user(context, list_questions));
}

}  // namespace mirla::service

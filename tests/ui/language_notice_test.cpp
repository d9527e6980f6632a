// What the first start says about a service that cannot recognise the chosen language, asked over real
// loopback HTTP of the fake service; the first-start tests show that it is asked only once.
#include "ui/language_notice.h"

#include <gtest/gtest.h>

#include "fakes/fake_service.h"

namespace mirla {
namespace {

using test::FakeAnswer;
using test::FakeService;

// Starts with a small letter and no space, so that it reads on after both "of koppel " and "Koppel
// ".
const std::string WHISPER_WAY =
    "een Whisper-compatibele server: start mirla-service met --whisper-url en het adres van die server.";
// Starts with a space because it is glued straight onto the sentence that names the language. Must
// stand below WHISPER_WAY: these strings are built at start-up in the order of their definition.
const std::string BOTH_WAYS = " Kies 'Engels' onder Talen in het menu, of koppel " + WHISPER_WAY;

FakeAnswer served(bool every, std::vector<std::string> languages) {
    return FakeAnswer::json(200, {{"every_language", every}, {"languages", languages}});
}

TEST(LanguageNotice, NamesTheMissingLanguageAndTheWaysOutOnlyWhenTheServiceSaysSo) {
    FakeAnswer not_json;
    not_json.body = "<html>hallo</html>";
    struct Case {
        const char* what;
        std::optional<FakeAnswer> answer;  // none: the route is unknown (the fake's own 404)
        std::string language;
        std::string notice;
    };
    // An empty notice means that nothing is said. With {"en"} served, "nl" gets its sentence plus
    // BOTH_WAYS and "en-GB" gets nothing, as its region does not count. With an empty list the
    // advice to choose 'Engels' drops out, since English is not served either. The row with
    // every=true and an empty list shows that the flag outweighs the list.
    const Case cases[] = {
        {"Dutch, only English served", served(false, {"en"}), "nl",
         "De Mirla-server herkent geen Nederlands." + BOTH_WAYS},
        {"automatic", served(false, {"en"}), "auto",
         "De Mirla-server kan de taal niet zelf bepalen, dus 'Automatisch (NL/EN)' onder Talen werkt niet." +
             BOTH_WAYS},
        {"a language from the settings file", served(false, {"en"}), "de",
         "De Mirla-server herkent de taal 'de' niet." + BOTH_WAYS},
        {"no model at all", served(false, {}), "nl",
         "De Mirla-server herkent geen Nederlands. Koppel " + WHISPER_WAY},
        {"English served", served(false, {"en"}), "en", ""},
        {"a regional form of a served language", served(false, {"en"}), "en-GB", ""},
        {"an upstream serves every language", served(true, {}), "auto", ""},
        {"another service without the route", std::nullopt, "nl", ""},
        {"an answer of another form", not_json, "nl", ""},
        {"an error status", FakeAnswer::json(500, {{"detail", "kapot"}}), "nl", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service for each row, so the count of one request below belongs to that row alone.
        FakeService service;
        if (c.answer) service.answer("GET /languages", *c.answer);
        EXPECT_EQ(unserved_language_notice(service.base_url(), "whisper", c.language), c.notice);
        const auto asked = service.requests("GET /languages");
        // Stops here when nothing was asked, because the next line reads the first request.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].query, (std::vector<std::pair<std::string, std::string>>{{"engine", "whisper"}}));
    }
}

TEST(LanguageNotice, AServiceThatIsNotThereSaysNothing) {
    std::string gone;
    {
        // The inner block ends the service and leaves only its URL, so the call below finds nobody
        // listening at an address that did exist.
        FakeService service;
        gone = service.base_url();
    }
    EXPECT_EQ(unserved_language_notice(gone, "whisper", "nl"), "");
}

}  // namespace
}  // namespace mirla

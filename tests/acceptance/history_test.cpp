// The history window from the menu: a dictated word is corrected there, the user confirms the
// correction, and the service's word list receives the entry merged with what it held.
#include "acceptance/client_run.h"
#include "acceptance/fake_service_run.h"
#include "acceptance/scenario.h"
#include "acceptance/user_actions.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

// Waits until the client shows a visible window titled `title` holding an object of `role` named
// `name` (or, with an empty role, any object whose name contains `name`); that object, or none.
std::optional<Accessible> wait_for_object(const DesktopSession& desktop, const std::string& title,
                                          const std::string& role, const std::string& name) {
    // Filled by the poll's last look at the tree; it stays empty when the window or the object
    // does not come within 15 s.
    std::optional<Accessible> found;
    poll_for(
        [&] {
            // The title becomes part of a regular expression, so characters with a meaning there
            // would have to be escaped by the caller.
            if (desktop.xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).output.empty())
                return false;
            // The tree is that of the whole client, not of this one window: the title check only
            // says when it is worth looking.
            const std::vector<Accessible> tree = accessible_tree(desktop, CLIENT_APP);
            found = role.empty() ? find_named_containing(tree, name) : find_accessible(tree, role, name);
            return found.has_value();
        },
        15s);
    return found;
}

TEST(History, ACorrectionMadeInTheHistoryWindowIsLearntIntoTheWordList) {
    DesktopSession desktop(current_scenario());
    ASSERT_TRUE(desktop.store_keyring_secret(SIGNED_IN_PAIR))
        << "the earlier sign-in could not be put in the keyring";
    // The service already holds the variant "Piter". The answers are fixed, so the merge with
    // "Peter" has to be made by the client, and the body it posts shows whether it was.
    FakeServiceRun service(desktop, Json::parse(R"({
        "POST /transcribe": {"body": {"text": "Bel Peter op."}},
        "GET /me": {"body": {"email": "ik@voorbeeld.nl"}},
        "GET /corrections": {"body": [{"canonical": "Pieter", "variants": "Piter"}]},
        "POST /corrections": {"status": 201, "body": {"canonical": "Pieter", "variants": "Piter, Peter"}}
    })"));
    write_settings(desktop, R"({"onboarded": true})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url());
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";
    ASSERT_TRUE(dictate(desktop, 1000ms)) << "the pill never showed the recording";
    // The dictation must be finished before the menu opens, as the history row looked for below is
    // made from it.
    ASSERT_TRUE(field.wait_text("Bel Peter op.", 15s)) << "field holds: '" << field.text() << "'\n"
                                                       << client.log();

    const std::vector<Accessible> menu = open_menu_from_pill(desktop);
    ASSERT_TRUE(choose_menu_item(desktop, menu, "Transcriptiegeschiedenis")) << names_of(menu);
    // The empty role asks for a name that contains this text, so whatever else the row shows
    // around it is left open.
    const auto row = wait_for_object(desktop, "Transcriptiegeschiedenis", "", "   Bel Peter op.");
    ASSERT_TRUE(row) << "the history window with the dictated row did not show";
    click(desktop, *row);
    desktop.screenshot("history-window");
    // One look without waiting is enough, since the history window is already on screen.
    const auto correct =
        find_accessible(accessible_tree(desktop, CLIENT_APP), "push button", "Verbeteren en onthouden");
    ASSERT_TRUE(correct);
    click(desktop, *correct);

    // The dialog's title has the same words as the button just clicked; requiring a visible window
    // with that title keeps the two apart.
    const auto save =
        wait_for_object(desktop, "Verbeteren en onthouden", "push button", "Opslaan en onthouden");
    ASSERT_TRUE(save) << "the edit dialog did not show";
    // The editor has the keyboard focus: the user selects the text and types it anew.
    desktop.xdotool({"key", "ctrl+a"});
    // The 40 ms between keys spread the 14 characters over about half a second.
    desktop.xdotool({"type", "--delay", "40", "Bel Pieter op."});
    desktop.screenshot("correct-dialog");
    click(desktop, *save);

    const auto learn = wait_for_object(desktop, "Correcties leren", "push button", "Onthoud");
    ASSERT_TRUE(learn) << "the confirmation dialog did not show";
    // Only the word that differs is offered: "Bel Peter op." against "Bel Pieter op." leaves Peter
    // and Pieter, while "Bel" and "op." are equal.
    EXPECT_TRUE(find_named_containing(accessible_tree(desktop, CLIENT_APP), "«Peter»   →   «Pieter»"))
        << "the derived pair is offered";
    desktop.screenshot("confirm-learn-dialog");
    click(desktop, *learn);

    const auto outcome = wait_for_object(desktop, "Mirla", "", "1 woordcorrectie(s) onthouden.");
    EXPECT_TRUE(outcome) << "the outcome message did not show\n" << client.log();
    desktop.screenshot("learnt-message");
    desktop.xdotool({"key", "Return"});

    // Read after the outcome message, when the client has reported the pair as learnt.
    const Json posted = service.requests_to("POST /corrections");
    ASSERT_EQ(posted.size(), 1u) << service.requests().dump(1);
    // The parsed values are compared, so spacing in the body does not matter. "Piter" from the
    // service's list stays in front and "Peter" is added behind it.
    EXPECT_EQ(Json::parse(posted[0].value("body", "")),
              Json::parse(R"({"canonical": "Pieter", "variants": "Piter, Peter"})"));
    // No sign-in is answered in this scenario, so the token has to come from the pair put in the
    // keyring at the start.
    EXPECT_EQ(header(posted[0], "Authorization"), "Bearer toegang-1");
    // The correction also has to reach the client's own history file, not just the service's word
    // list.
    const std::string history = read_text_file(desktop.home() / ".dictation-history.jsonl");
    EXPECT_NE(history.find(R"("text": "Bel Pieter op.")"), std::string::npos) << history;
}

}  // namespace
}  // namespace mirla::accept

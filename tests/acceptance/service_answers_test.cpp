// What the user sees when the service is not simply there: an expired access token is renewed
// unnoticed; an outage gives the notice, and the recording is sent again from the menu.
#include "acceptance/client_run.h"
#include "acceptance/fake_service_run.h"
#include "acceptance/scenario.h"
#include "acceptance/user_actions.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

// Stops at the opening parenthesis because the reason follows it. The log check appends that
// reason, while the search in the accessibility tree uses this fixed part alone.
constexpr const char* OUTAGE_NOTICE =
    "Server onbereikbaar. Probeer 'Laatste opname opnieuw versturen' in het menu. (";

// Follows one dictation through a refused request, a token renewal and a second request with the
// new token. The field shows the result, the service's record shows the order of tokens, and the
// log and the accessibility tree show that the user was told nothing.
TEST(ServiceAnswers, ExpiredAccessTokenIsRenewedAndTheTextArrivesWithoutNotice) {
    DesktopSession desktop(current_scenario());
    ASSERT_TRUE(desktop.store_keyring_secret(SIGNED_IN_PAIR))
        << "the earlier sign-in could not be put in the keyring";
    // The list under the transcribe route gives its answers in turn: the first request gets the
    // 401, the second the text. The refresh answer hands out a pair that differs from the stored
    // one, so each token can be traced to its source.
    FakeServiceRun service(desktop, Json::parse(R"({
        "POST /transcribe": [{"status": 401, "body": {"detail": "token verlopen"}}, {"body": {"text": "Na vernieuwing."}}],
        "POST /auth/refresh": {"body": {"access_token": "toegang-2", "refresh_token": "vernieuw-2"}},
        "GET /me": {"body": {"email": "ik@voorbeeld.nl"}}
    })"));
    write_settings(desktop, R"({"onboarded": true})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url());
    // Dictation starts only after the client has reported its start; before that, it might not yet
    // respond to the user's action.
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";

    ASSERT_TRUE(dictate(desktop, 1000ms)) << "the pill never showed the recording";
    ASSERT_TRUE(field.wait_text("Na vernieuwing.", 15s)) << "field holds: '" << field.text() << "'\n"
                                                         << client.log();

    // Read after the text has arrived, so the refused request and its repeat are both on record.
    const Json posts = service.requests_to("POST /transcribe");
    // An assertion that ends the test here, because the lines below index both entries.
    ASSERT_EQ(posts.size(), 2u) << service.requests().dump(1);
    EXPECT_EQ(header(posts[0], "Authorization"), "Bearer toegang-1");
    EXPECT_EQ(header(posts[1], "Authorization"), "Bearer toegang-2");
    const Json refreshes = service.requests_to("POST /auth/refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    // Both sides are parsed, so spacing does not matter. The refresh token must be the one from
    // the keyring.
    EXPECT_EQ(Json::parse(refreshes[0].value("body", "")), Json::parse(R"({"refresh_token": "vernieuw-1"})"));
    // The renewed pair must also replace the old one in the keyring; otherwise a later start would
    // begin with the expired token again.
    EXPECT_EQ(Json::parse(desktop.keyring_secret(), nullptr, false).value("access_token", ""), "toegang-2");

    desktop.screenshot("no-notice-after-renewal");
    // Notices carry this mark in the log, so its absence covers every marked notice, whatever its
    // wording. The checks below look for two particular texts on screen.
    EXPECT_EQ(client.log().find("[!!]"), std::string::npos) << client.log();
    EXPECT_FALSE(find_named_containing(accessible_tree(desktop, CLIENT_APP), "Sessie verlopen").has_value());
    EXPECT_FALSE(
        find_named_containing(accessible_tree(desktop, CLIENT_APP), "Server onbereikbaar").has_value());
}

// Takes the service away between the client's start and the dictation, then brings it back before
// the resend. The menu item is checked in three states of the recording: held after the failure,
// sent on request, and released afterwards.
TEST(ServiceAnswers, OutageShowsTheNoticeAndTheMenuSendsTheRecordingAgainOnceTheServiceIsBack) {
    DesktopSession desktop(current_scenario());
    ASSERT_TRUE(desktop.store_keyring_secret(SIGNED_IN_PAIR))
        << "the earlier sign-in could not be put in the keyring";
    // No failure is scripted here: the transcribe route would answer at once, so the outage comes
    // from taking the service down alone.
    FakeServiceRun service(desktop, Json::parse(R"({
        "POST /transcribe": {"body": {"text": "Weer bereikbaar."}},
        "GET /me": {"body": {"email": "ik@voorbeeld.nl"}}
    })"));
    write_settings(desktop, R"({"onboarded": true})");
    TextTarget field(desktop);
    ClientRun client(desktop, service.base_url());
    ASSERT_TRUE(client.wait_log(STARTED_LINE, 20s)) << client.log();
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";

    // Done after the start, so that only the dictation meets the outage, and before the recording,
    // so that its upload cannot succeed.
    service.go_down();
    ASSERT_TRUE(dictate(desktop, 1200ms)) << "the pill never showed the recording";
    // The notice names the address and how to start the service; the transport's English stays in the log.
    ASSERT_TRUE(client.wait_log(std::string("[!!] ") + OUTAGE_NOTICE + "de dienst op " + service.base_url() +
                                    " is niet bereikbaar; start hem met 'bash scripts/run.sh'",
                                15s))
        << client.log();
    EXPECT_TRUE(client.wait_log("kreeg geen antwoord: ", 1s)) << client.log();
    std::optional<Accessible> notice;
    // The log line does not prove that the user saw anything, so the notice is also looked for
    // among the objects on screen. The tree is read anew at each poll.
    EXPECT_TRUE(poll_for(
        [&] {
            return (notice = find_named_containing(accessible_tree(desktop, CLIENT_APP), OUTAGE_NOTICE))
                .has_value();
        },
        10s))
        << "the tray notice with the outage text did not show";
    desktop.screenshot("notice-service-down");
    // The failed dictation must leave the field empty; the later wait for the text then proves
    // that the resend inserted it.
    EXPECT_EQ(field.text(), "");

    std::vector<Accessible> menu = open_menu_from_pill(desktop);
    desktop.screenshot("menu-with-resend");
    const auto resend = find_accessible(menu, "menu item", "Laatste opname opnieuw versturen");
    ASSERT_TRUE(resend.has_value()) << names_of(menu);
    // An enabled item means the client still holds the recording. This is checked while the
    // service is down, before anything could have been resent.
    EXPECT_TRUE(resend->has("enabled")) << names_of(menu);
    close_menu(desktop);

    service.come_back();
    // The resent text has to land in this field, so it gets the focus again before the menu is
    // used.
    ASSERT_TRUE(field.focus()) << "the text field did not get the keyboard focus";
    // The menu is opened and read again, because the earlier list describes one that has since
    // been closed.
    menu = open_menu_from_pill(desktop);
    ASSERT_TRUE(choose_menu_item(desktop, menu, "Laatste opname opnieuw versturen")) << names_of(menu);
    ASSERT_TRUE(field.wait_text("Weer bereikbaar.", 15s)) << "field holds: '" << field.text() << "'\n"
                                                          << client.log();

    // The attempt during the outage never reached the service and is not on record, so one request
    // is expected although the recording was sent twice.
    const Json posts = service.requests_to("POST /transcribe");
    ASSERT_EQ(posts.size(), 1u) << "only the resend reached the service";
    EXPECT_EQ(header(posts[0], "Authorization"), "Bearer toegang-1");
    EXPECT_EQ(part_text(posts[0], "app"), "text_target") << "the target app of the original recording";
    EXPECT_TRUE(client.wait_log("[OK/whisper/polished] 'Weer bereikbaar.'", 5s)) << client.log();

    // Sent once, the recording is no longer held.
    menu = open_menu_from_pill(desktop);
    // The item has to be present and disabled. Asserting its presence first keeps a missing item
    // from passing as a disabled one.
    const auto after = find_accessible(menu, "menu item", "Laatste opname opnieuw versturen");
    ASSERT_TRUE(after.has_value()) << names_of(menu);
    EXPECT_FALSE(after->has("enabled"));
    close_menu(desktop);
}

}  // namespace
}  // namespace mirla::accept

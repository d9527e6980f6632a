// The pill and its menu on a real X server with a window manager, clicked with xdotool as a user clicks.
#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <optional>
#include <thread>

#include "pill_rig.h"
#include "support/child_process.h"
#include "support/desktop/desktop_support.h"
#include "support/desktop/open_menu.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;

bool no_menu_for(std::chrono::milliseconds time) {
    return !test::poll_until([] { return !test::open_entries().isEmpty(); }, time);
}

// Two microphones to choose from; the pill always shown.
struct MicRig : test::PillRig {
    MicRig() : PillRig(test::Situation{.legacy_direct = true, .autohide = false}) {
        audio.apis = std::vector<HostApiInfo>{{"ALSA", {0, 1}}};
        audio.device_list = std::vector<DeviceInfo>{{"Ingebouwd", 2}, {"Headset", 1}};
        audio.openable = {0, 1};
        audio.default_input = 0;
    }
};

// A microphone choice leaves the menus open (a language choice closes them): the click on the pill that
// then closes them must open the menu again, where a click anywhere else only closes it.
TEST(PillClicks, AClickOnThePillAfterAChoiceOpensTheMenuAClickElsewhereOnlyClosesIt) {
    struct Row {
        const char* what;
        QString submenu, entry;
        bool stays_open;
        bool click_on_pill;  // else on the desktop
        bool menu_after;
    };
    const Row rows[] = {
        {"microphone chosen, pill clicked", "Microfoon", "○ Headset", true, true, true},
        {"language chosen, pill clicked", "Talen", "Engels", false, true, true},
        {"microphone chosen, desktop clicked", "Microfoon", "○ Ingebouwd  (nu actief)", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MicRig rig;
        rig.pill->show();
        const QPoint pill = rig.pill->mapToGlobal(rig.pill->rect().center());
        std::optional<QPoint> submenu, entry;
        bool open_after_choice = false;
        QStringList after_click;
        bool stayed_single = false;
        test::serve_events_while([&] {
            std::this_thread::sleep_for(300ms);  // the window manager maps the pill
            test::click_at(pill);
            if (!(submenu = test::wait_for_entry(row.submenu))) return;
            test::point_at(*submenu);
            if (!(entry = test::wait_for_entry(row.entry))) return;
            // Along the submenu's row first, so that the pointer's way crosses no other entry.
            test::point_at(QPoint(entry->x(), submenu->y()));
            test::click_at(*entry);
            std::this_thread::sleep_for(400ms);
            open_after_choice = !test::open_entries().isEmpty();
            test::click_at(row.click_on_pill ? pill : QPoint(60, 60));
            test::poll_until([&] { return !(after_click = test::open_entries()).isEmpty(); }, 2s);
            test::xdotool({"key", "Escape"});
            // One Escape closes the one menu the click opened: no other waits behind it.
            stayed_single = no_menu_for(800ms);
        });
        ASSERT_TRUE(submenu) << "the menu did not open with " << row.submenu.toStdString();
        ASSERT_TRUE(entry) << "the submenu did not show " << row.entry.toStdString();
        EXPECT_EQ(open_after_choice, row.stays_open);
        EXPECT_EQ(after_click.contains("Microfoon"), row.menu_after) << after_click.join(", ").toStdString();
        EXPECT_TRUE(stayed_single);
    }
}

}  // namespace
}  // namespace mirla

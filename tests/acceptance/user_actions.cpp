#include "acceptance/user_actions.h"

#include <thread>

#include "acceptance/client_run.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

// Where the pill's middle is: bottom centre of the screen, 8 pixels above the bottom of the work area.
std::optional<std::pair<int, int>> pill_centre(const DesktopSession& desktop) {
    const auto tree = accessible_tree(desktop, CLIENT_APP);
    for (const Accessible& a : tree)
        if (a.depth == 1 && a.width == 218 && a.height == 38 && a.has("showing"))
            return std::make_pair(a.x + a.width / 2, a.y + a.height / 2);
    return std::nullopt;
}

}  // namespace

bool dictate(const DesktopSession& desktop, std::chrono::milliseconds hold,
             const std::string& recording_shot) {
    const auto pressed = std::chrono::steady_clock::now();
    desktop.xdotool({"keydown", "ctrl+shift"});
    bool seen = true;
    if (!recording_shot.empty())
        seen = wait_for_pill(desktop, PillLook::recording, recording_shot, hold + 3s);
    // The hold itself is the user's doing, not a wait for the client.
    std::this_thread::sleep_until(pressed + hold);
    desktop.xdotool({"keyup", "ctrl+shift"});
    return seen;
}

std::vector<Accessible> open_menu_from_pill(DesktopSession& desktop) {
    static int openings = 0;
    const std::string record = "menu-" + std::to_string(++openings) + ".txt";
    std::optional<std::pair<int, int>> centre;
    if (!poll_for([&] { return (centre = pill_centre(desktop)).has_value(); }, 10s)) return {};
    Process& watch = desktop.start({built_tools().accessible_tree, "--menu", "15"}, record);
    poll_for(
        [&] { return read_text_file(desktop.artefacts() / record).find("listening") != std::string::npos; },
        10s);

    desktop.xdotool({"mousemove", "--sync", std::to_string(centre->first), std::to_string(centre->second)});
    desktop.xdotool({"click", "1"});
    // The menu opens at the pointer; moving over it highlights an item, which a screen reader hears of.
    int step = 0;
    poll_for(
        [&] {
            if (!watch.running()) return true;
            const int dy = 6 + 4 * (step++ % 3);
            desktop.xdotool({"mousemove", "--sync", std::to_string(centre->first + 30),
                             std::to_string(centre->second - dy)});
            return false;
        },
        10s);
    watch.wait_exit(5s);
    std::vector<Accessible> items;
    for (const Accessible& a : parse_accessible_tree(read_text_file(desktop.artefacts() / record)))
        if (a.depth == 1 && a.role.find("menu item") != std::string::npos) items.push_back(a);
    return items;
}

bool choose_menu_item(const DesktopSession& desktop, const std::vector<Accessible>& items,
                      const std::string& name) {
    const std::optional<Accessible> item = find_accessible(items, "menu item", name);
    if (!item) return false;
    click(desktop, *item);
    return true;
}

void close_menu(const DesktopSession& desktop) { desktop.xdotool({"key", "Escape"}); }

std::string names_of(const std::vector<Accessible>& items) {
    std::string out;
    for (const Accessible& a : items)
        out += "[" + a.name + (a.has("enabled") || a.has("sensitive") ? "" : " (disabled)") + "] ";
    return out;
}

}  // namespace mirla::accept

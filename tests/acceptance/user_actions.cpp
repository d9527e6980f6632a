#include "acceptance/user_actions.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "acceptance/client_run.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the client's windows are on screen (the pill, the tray icon, an open menu).
std::vector<Geometry> client_windows(const DesktopSession& desktop, bool only_visible) {
    std::vector<std::string> search = {"search"};
    if (only_visible) search.push_back("--onlyvisible");
    search.insert(search.end(), {"--classname", "mirla"});
    std::vector<Geometry> windows;
    std::stringstream ids(desktop.xdotool(search).output);
    std::string id;
    while (std::getline(ids, id)) {
        std::map<std::string, int> shell;
        std::stringstream lines(desktop.xdotool({"getwindowgeometry", "--shell", id}).output);
        std::string line;
        while (std::getline(lines, line))
            if (const auto eq = line.find('='); eq != std::string::npos)
                shell[line.substr(0, eq)] = std::atoi(line.substr(eq + 1).c_str());
        windows.push_back({shell["X"], shell["Y"], shell["WIDTH"], shell["HEIGHT"]});
    }
    return windows;
}

// The client's icon in the tray: its small window docked in trayer at the top of the screen. (Docked
// windows do not count as visible to xdotool.)
std::optional<std::pair<int, int>> tray_icon_centre(const DesktopSession& desktop) {
    for (const Geometry& g : client_windows(desktop, false))
        if (g.width > 4 && g.width <= 40 && g.height <= 40 && g.y < 40)
            return std::make_pair(g.x + g.width / 2, g.y + g.height / 2);
    return std::nullopt;
}

// The pill's middle, while it shows: the client's 218 x 38 window.
std::optional<std::pair<int, int>> pill_centre(const DesktopSession& desktop) {
    for (const Geometry& g : client_windows(desktop, true))
        if (g.width == 218 && g.height == 38) return std::make_pair(g.x + g.width / 2, g.y + g.height / 2);
    return std::nullopt;
}

// The open menu: the client's one tall window on screen.
std::optional<Geometry> menu_window(const DesktopSession& desktop) {
    for (const Geometry& g : client_windows(desktop, true))
        if (g.width >= 100 && g.height >= 100) return g;
    return std::nullopt;
}

}  // namespace

bool dictate(const DesktopSession& desktop, std::chrono::milliseconds hold,
             const std::string& recording_shot) {
    const auto pressed = std::chrono::steady_clock::now();
    desktop.xdotool({"keydown", "ctrl+shift"});
    const bool seen =
        wait_for_pill(desktop, PillLook::recording,
                      recording_shot.empty() ? "last-dictation-recording" : recording_shot, hold + 3s);
    // The hold itself is the user's doing, not a wait for the client.
    std::this_thread::sleep_until(pressed + hold);
    desktop.xdotool({"keyup", "ctrl+shift"});
    return seen;
}

std::optional<Accessible> wait_for_welcome(const DesktopSession& desktop, std::chrono::milliseconds timeout) {
    std::optional<Accessible> start_button;
    poll_for(
        [&] {
            return !desktop.xdotool({"search", "--onlyvisible", "--name", "^Welkom bij Mirla$"})
                        .output.empty() &&
                   (start_button =
                        find_accessible(accessible_tree(desktop, CLIENT_APP), "push button", "Aan de slag"));
        },
        timeout);
    return start_button;
}

namespace {

// The items of the menu that holds the item heard: the deepest focused one that shows. A submenu comes either
// as a menu of its own or inside the item that opened it, which keeps its focus too.
std::vector<Accessible> items_beside_focus(const std::vector<Accessible>& tree) {
    const auto is_item = [](const Accessible& a) { return a.role.find("menu item") != std::string::npos; };
    std::size_t heard = tree.size();
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (is_item(tree[i]) && tree[i].has("focused") && tree[i].has("showing") &&
            (heard == tree.size() || tree[i].depth > tree[heard].depth))
            heard = i;
    std::vector<Accessible> items;
    if (heard == tree.size()) {
        // No focus left to see by the time the menu was read: the top menu's items.
        for (const Accessible& a : tree)
            if (a.depth == 1 && is_item(a)) items.push_back(a);
        return items;
    }
    const int depth = tree[heard].depth;
    std::size_t first = heard;
    while (first > 0 && tree[first - 1].depth >= depth) --first;
    for (std::size_t i = first; i < tree.size() && tree[i].depth >= depth; ++i)
        if (tree[i].depth == depth && is_item(tree[i])) items.push_back(tree[i]);
    return items;
}

// Runs a screen reader's watch for the next focused menu item; once it listens, `open` opens or points at the
// menu, and `point_at` moves the pointer (called again and again) until an item is heard. The items of the
// menu it heard; the watch's record is kept as the artefact `<stem>-<n>.txt`.
std::vector<Accessible> hear_menu(DesktopSession& desktop, const std::string& stem,
                                  const std::function<void()>& open,
                                  const std::function<void(int step)>& point_at) {
    static std::map<std::string, int> readings;
    const std::string record = stem + "-" + std::to_string(++readings[stem]) + ".txt";
    Process& watch = desktop.start({built_tools().accessible_tree, "--menu", "15"}, record);
    poll_for(
        [&] { return read_text_file(desktop.artefacts() / record).find("listening") != std::string::npos; },
        10s);
    open();
    int step = 0;
    poll_for(
        [&] {
            if (!watch.running()) return true;
            point_at(step++);
            return false;
        },
        10s);
    watch.wait_exit(5s);
    return items_beside_focus(parse_accessible_tree(read_text_file(desktop.artefacts() / record)));
}

}  // namespace

std::vector<Accessible> open_menu_at(DesktopSession& desktop, int x, int y) {
    const auto click_open = [&] {
        // A click that lands while an earlier menu is still closing opens nothing: the user clicks again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            desktop.xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
            desktop.xdotool({"click", "1"});
            if (poll_for([&] { return menu_window(desktop).has_value(); }, 3s)) break;
        }
    };
    // The menu opens beside the pointer, on whichever side has room. Moving onto its last item (a plain
    // one, "Afsluiten", not a submenu that would open) highlights it, which a screen reader hears of;
    // when the pointer was there already, it leaves the menu and comes back. Only moves over a shown
    // menu count towards that alternation.
    int moves = 0;
    return hear_menu(desktop, "menu", click_open, [&](int) {
        const std::optional<Geometry> menu = menu_window(desktop);
        if (!menu) return;
        const bool onto_item = moves++ % 2 == 0;
        desktop.xdotool({"mousemove", "--sync", std::to_string(menu->x + menu->width / 2),
                         std::to_string(onto_item ? menu->y + menu->height - 12 : menu->y - 15)});
    });
}

std::vector<Accessible> open_menu_from_pill(DesktopSession& desktop) {
    std::optional<std::pair<int, int>> centre;
    if (!poll_for([&] { return (centre = pill_centre(desktop)).has_value(); }, 10s)) return {};
    return open_menu_at(desktop, centre->first, centre->second);
}

std::vector<Accessible> open_menu_from_tray(DesktopSession& desktop) {
    std::optional<std::pair<int, int>> centre;
    if (!poll_for([&] { return (centre = tray_icon_centre(desktop)).has_value(); }, 10s)) return {};
    return open_menu_at(desktop, centre->first, centre->second);
}

std::vector<Accessible> open_submenu(DesktopSession& desktop, const std::vector<Accessible>& items,
                                     const std::string& name) {
    const std::optional<Accessible> item = find_accessible(items, "menu item", name);
    if (!item) return {};
    const int item_x = item->x + item->width / 2, item_y = item->y + item->height / 2;
    desktop.xdotool({"mousemove", "--sync", std::to_string(item_x), std::to_string(item_y)});
    // The submenu: a second tall window of the client, beside the item.
    const auto submenu = [&]() -> std::optional<Geometry> {
        for (const Geometry& g : client_windows(desktop, true))
            if (g.width >= 100 && g.height >= 60 && (item_x < g.x || item_x >= g.x + g.width)) return g;
        return std::nullopt;
    };
    std::optional<Geometry> sub;
    if (!poll_for([&] { return (sub = submenu()).has_value(); }, 5s)) return {};
    // Into the submenu on the item's own height (crossing the main menu's other items would close it),
    // then between its last and first items until one of them is heard.
    const int inside_x = sub->x + std::min(40, sub->width / 2);
    desktop.xdotool({"mousemove", "--sync", std::to_string(inside_x), std::to_string(item_y)});
    return hear_menu(
        desktop, "submenu", [] {},
        [&](int step) {
            const int y = step % 2 == 0 ? sub->y + sub->height - 12 : sub->y + 12;
            desktop.xdotool({"mousemove", "--sync", std::to_string(inside_x), std::to_string(y)});
        });
}

std::vector<Accessible> reread_menu(DesktopSession& desktop, const Accessible& area) {
    return hear_menu(
        desktop, "submenu", [] {},
        [&](int step) {
            const int y = step % 2 == 0 ? area.y + area.height - 12 : area.y + 12;
            desktop.xdotool({"mousemove", "--sync", std::to_string(area.x + 40), std::to_string(y)});
        });
}

bool menu_showing(const DesktopSession& desktop) { return menu_window(desktop).has_value(); }

bool choose_menu_item(const DesktopSession& desktop, const std::vector<Accessible>& items,
                      const std::string& name) {
    const std::optional<Accessible> item = find_accessible(items, "menu item", name);
    if (!item) return false;
    click(desktop, *item);
    return true;
}

void close_menu(const DesktopSession& desktop) {
    // An open submenu takes the first Escape: press it until the menu is gone, and until it stays gone for
    // half a second (on a loaded machine the submenu's window can go before its parent's is seen again).
    poll_for(
        [&] {
            if (!menu_window(desktop) && !poll_for([&] { return menu_window(desktop).has_value(); }, 500ms))
                return true;
            desktop.xdotool({"key", "Escape"});
            return poll_for([&] { return !menu_window(desktop); }, 1s) &&
                   !poll_for([&] { return menu_window(desktop).has_value(); }, 500ms);
        },
        8s);
}

std::string names_of(const std::vector<Accessible>& items) {
    if (items.empty()) return "no menu showed (or a screen reader heard none of its items)";
    std::string out = "the menu showed: ";
    for (const Accessible& a : items)
        out += "[" + a.name + (a.has("enabled") || a.has("sensitive") ? "" : " (disabled)") + "] ";
    return out;
}

}  // namespace mirla::accept

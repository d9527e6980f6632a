// Prints what a screen reader would see, one line per accessible object, depth first:
//   depth <TAB> role <TAB> name <TAB> states <TAB> x,y,w,h
//   accessible_tree NAME-PART     every application on the AT-SPI bus whose name contains NAME-PART
//   accessible_tree --menu SECONDS  the menu in which the next menu item gets the focus; "listening" is
//                                   printed first, once events are listened for
// A separate program, so that every look starts from a fresh bus connection. Exit status 1 when nothing
// was found (no such application, no menu item focused in time).
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string take_text(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string states_of(AtspiAccessible* object) {
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    std::string out;
    const std::pair<AtspiStateType, const char*> wanted[] = {
        {ATSPI_STATE_ENABLED, "enabled"}, {ATSPI_STATE_SENSITIVE, "sensitive"},
        {ATSPI_STATE_SHOWING, "showing"}, {ATSPI_STATE_VISIBLE, "visible"},
        {ATSPI_STATE_CHECKED, "checked"}, {ATSPI_STATE_FOCUSED, "focused"},
        {ATSPI_STATE_ACTIVE, "active"},   {ATSPI_STATE_CHECKABLE, "checkable"},
    };
    for (const auto& [state, name] : wanted)
        if (set && atspi_state_set_contains(set, state)) out += std::string(out.empty() ? "" : ",") + name;
    if (set) g_object_unref(set);
    return out;
}

std::string extents_of(AtspiAccessible* object) {
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    if (!component) return "";
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (error) g_error_free(error);
    if (!rect) return "";
    const std::string out = std::to_string(rect->x) + "," + std::to_string(rect->y) + "," +
                            std::to_string(rect->width) + "," + std::to_string(rect->height);
    g_free(rect);
    return out;
}

void print_tree(AtspiAccessible* object, int depth) {
    if (depth > 40) return;
    const std::string role = take_text(atspi_accessible_get_role_name(object, nullptr));
    const std::string name = take_text(atspi_accessible_get_name(object, nullptr));
    std::printf("%d\t%s\t%s\t%s\t%s\n", depth, one_line(role).c_str(), one_line(name).c_str(),
                states_of(object).c_str(), extents_of(object).c_str());
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child) continue;
        print_tree(child, depth + 1);
        g_object_unref(child);
    }
}

bool is_menu_item(const std::string& role) { return role.find("menu item") != std::string::npos; }

struct MenuWatch {
    bool printed = false;
};

void on_focus(AtspiEvent* event, void* data) {
    auto* watch = static_cast<MenuWatch*>(data);
    if (watch->printed || !event->source) return;
    const std::string role = take_text(atspi_accessible_get_role_name(event->source, nullptr));
    if (!is_menu_item(role)) return;
    AtspiAccessible* menu = atspi_accessible_get_parent(event->source, nullptr);
    if (!menu) return;
    print_tree(menu, 0);
    g_object_unref(menu);
    watch->printed = true;
    std::fflush(stdout);
    atspi_event_quit();
}

gboolean give_up(void*) {
    atspi_event_quit();
    return G_SOURCE_REMOVE;
}

// Popup menus are not children of their application for a screen reader: they are found through the
// focus events of their items, as a screen reader finds them.
int print_focused_menu(int seconds) {
    MenuWatch watch;
    AtspiEventListener* listener = atspi_event_listener_new(on_focus, &watch, nullptr);
    atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
    atspi_event_listener_register(listener, "focus:", nullptr);
    std::printf("listening\n");
    std::fflush(stdout);
    g_timeout_add_seconds(static_cast<guint>(seconds), give_up, nullptr);
    atspi_event_main();
    g_object_unref(listener);
    return watch.printed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool menu_mode = argc == 3 && std::string(argv[1]) == "--menu";
    if (argc != 2 && !menu_mode) {
        std::fprintf(stderr, "usage: accessible_tree APPLICATION-NAME-PART | --menu SECONDS\n");
        return 2;
    }
    if (atspi_init() > 1) return 3;
    // An application that hangs would otherwise stall each call for 15 s.
    atspi_set_timeout(2000, 5000);
    if (menu_mode) return print_focused_menu(std::atoi(argv[2]));
    const std::string wanted = argv[1];
    bool found = false;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint count = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (take_text(atspi_accessible_get_name(app, nullptr)).find(wanted) != std::string::npos) {
            found = true;
            print_tree(app, 0);
        }
        g_object_unref(app);
    }
    if (desktop) g_object_unref(desktop);
    std::fflush(stdout);
    return found ? 0 : 1;
}

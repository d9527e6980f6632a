#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "acceptance/desktop_session.h"

namespace mirla::accept {

// What the pill shows in a screenshot, told apart by the pixels a user sees: the 30-pixel logo tile, the
// 210-pixel capsule with bars across it (recording) or with one small arc in its middle (processing).
enum class PillLook { absent, idle, recording, processing };
std::string to_string(PillLook look);
PillLook pill_look(const std::filesystem::path& screenshot);

// Takes screenshots until the pill shows `wanted` (kept as artefacts()/<label>.png) or the time is up.
bool wait_for_pill(const DesktopSession& desktop, PillLook wanted, const std::string& label,
                   std::chrono::milliseconds timeout);

// One object a screen reader sees, from accessible_tree.
struct Accessible {
    int depth = 0;
    std::string role;
    std::string name;
    std::string states;
    int x = 0, y = 0, width = 0, height = 0;
    bool has(const std::string& state) const;
};
// Everything of the applications whose name contains `application`; empty when none is there.
std::vector<Accessible> accessible_tree(const DesktopSession& desktop, const std::string& application);
// The objects in accessible_tree's output form.
std::vector<Accessible> parse_accessible_tree(const std::string& text);
// The first object whose role contains `role` and whose name is `name`.
std::optional<Accessible> find_accessible(const std::vector<Accessible>& tree, const std::string& role,
                                          const std::string& name);

// The first object whose name contains `part`.
std::optional<Accessible> find_named_containing(const std::vector<Accessible>& tree, const std::string& part);

// A click on the middle of an object on screen, as a user's mouse makes it.
void click(const DesktopSession& desktop, const Accessible& object);

}  // namespace mirla::accept

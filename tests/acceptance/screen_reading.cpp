/*
 * Reads the desktop in two ways: by the pixels of a screenshot and by the text form of the
 * accessibility tree. For the pill, the widest stretch of tile colour near the bottom gives its
 * size, and white pixels inside a wide one tell recording from processing. For other objects, a
 * helper program's output is parsed into a flat list, which the find functions search in order and
 * whose coordinates the click uses. Nothing is kept between calls, so a look or a list holds only
 * for the moment it was taken, and waiting means reading again.
 */
#include "acceptance/screen_reading.h"

#include <QImage>
#include <cstdlib>
#include <sstream>

namespace mirla::accept {
namespace {

// The pill's tile colour (31, 61, 43), drawn at alpha 245 over the black desktop.
bool tile_coloured(QRgb pixel) {
    // Over black, alpha 245 scales 31 to 31 * 245 / 255, about 30, and 61 to about 59. The margin
    // of 10 accepts red from 20 to 40.
    return std::abs(qRed(pixel) - 30) <= 10 && std::abs(qGreen(pixel) - 59) <= 10 &&
           std::abs(qBlue(pixel) - 42) <= 10;
}

bool white(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200; }

// Both ends are inclusive. The defaults give length 0, so the first tile-coloured pixel already
// beats an empty run.
struct Run {
    int row = -1, left = 0, right = -1;
    int length() const { return right - left + 1; }
};

// The widest horizontal stretch of tile colour (allowing small gaps for what is drawn on it) in the
// bottom band of the screen, where the pill sits.
Run widest_tile_run(const QImage& image) {
    Run best;
    // An image lower than 120 rows is searched from its top row.
    for (int y = std::max(0, image.height() - 120); y < image.height(); ++y) {
        int start = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (tile_coloured(p)) {
                // With the last tile pixel at 100, one at 112 continues the run and one at 113
                // starts a new one.
                if (start < 0 || x - last > 12) start = x;
                last = x;
                // Only a strictly longer run replaces the best, so among equal rows the topmost
                // stays.
                if (last - start + 1 > best.length()) best = {y, start, last};
            }
        }
    }
    return best;
}

}  // namespace

std::string to_string(PillLook look) {
    switch (look) {
        case PillLook::absent:
            return "absent";
        case PillLook::idle:
            return "idle";
        case PillLook::recording:
            return "recording";
        case PillLook::processing:
            return "processing";
    }
    return "?";
}

// Absent is also the answer for an unreadable image and for a size or content that fits no other
// look.
PillLook pill_look(const std::filesystem::path& screenshot) {
    const QImage image(QString::fromStdString(screenshot.string()));
    if (image.isNull()) return PillLook::absent;
    const Run run = widest_tile_run(image);
    if (run.length() < 20) return PillLook::absent;
    // The 30-pixel tile falls in 20 to 59; the 210-pixel capsule passes the next limit of 180.
    if (run.length() < 60) return PillLook::idle;
    if (run.length() < 180) return PillLook::absent;  // easing between sizes: not yet a clear look
    // White in the capsule: bars spread over its width, the spinner's arc stays near its centre.
    const int centre = (run.left + run.right) / 2;
    // For a run from 100 to 309 the centre is 204, so white at 174 to 234 counts as near and the
    // rest as far. The rows are clipped to the image, as the pill sits close to its edge.
    int white_far_from_centre = 0, white_near_centre = 0;
    for (int y = std::max(0, run.row - 14); y < std::min(image.height(), run.row + 14); ++y)
        for (int x = run.left; x <= run.right; ++x)
            if (white(image.pixel(x, y)))
                (std::abs(x - centre) > 30 ? white_far_from_centre : white_near_centre)++;
    // Far white is tested first because bars across the capsule also leave white near the centre,
    // which would otherwise pass for the spinner.
    if (white_far_from_centre > 20) return PillLook::recording;
    if (white_near_centre > 10) return PillLook::processing;
    return PillLook::absent;
}

bool wait_for_pill(const DesktopSession& desktop, PillLook wanted, const std::string& label,
                   std::chrono::milliseconds timeout) {
    return poll_for([&] { return pill_look(desktop.screenshot(label)) == wanted; }, timeout);
}

// Compares whole entries of the comma-separated list, so a state that merely contains the word
// does not count.
bool Accessible::has(const std::string& state) const {
    std::stringstream list(states);
    std::string one;
    while (std::getline(list, one, ','))
        if (one == state) return true;
    return false;
}

std::vector<Accessible> accessible_tree(const DesktopSession& desktop, const std::string& application) {
    return parse_accessible_tree(desktop.run({built_tools().accessible_tree, application}).output);
}

std::vector<Accessible> parse_accessible_tree(const std::string& text) {
    std::vector<Accessible> tree;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        // Depth, role, name and states are required; a line with fewer cells is skipped.
        if (fields.size() < 4) continue;
        Accessible a;
        a.depth = std::atoi(fields[0].c_str());
        a.role = fields[1];
        a.name = fields[2];
        a.states = fields[3];
        // The position is optional: without it, or where a number cannot be read, the zeros from
        // the declaration stay.
        if (fields.size() > 4) std::sscanf(fields[4].c_str(), "%d,%d,%d,%d", &a.x, &a.y, &a.width, &a.height);
        tree.push_back(a);
    }
    return tree;
}

std::optional<Accessible> find_accessible(const std::vector<Accessible>& tree, const std::string& role,
                                          const std::string& name) {
    // The role may match in part but the name must be equal. The result is a copy, with the
    // position the object had when the tree was read.
    for (const Accessible& a : tree)
        if (a.role.find(role) != std::string::npos && a.name == name) return a;
    return std::nullopt;
}

std::optional<Accessible> find_named_containing(const std::vector<Accessible>& tree,
                                                const std::string& part) {
    for (const Accessible& a : tree)
        if (a.name.find(part) != std::string::npos) return a;
    return std::nullopt;
}

void click(const DesktopSession& desktop, const Accessible& object) {
    // With --sync, xdotool returns once the pointer has moved, so the click lands there. An object
    // at x 10 with width 80 is clicked at x 50.
    desktop.xdotool({"mousemove", "--sync", std::to_string(object.x + object.width / 2),
                     std::to_string(object.y + object.height / 2)});
    desktop.xdotool({"click", "1"});
}

}  // namespace mirla::accept

#include "settings/settings_file.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "core/log.h"
#include "platform/file_replace.h"
#include "platform/paths.h"

namespace mirla {
namespace {

std::mutex& settings_file_mutex() {
    static std::mutex m;
    return m;
}

// `readable` is false only when something exists at `path` that cannot be read as a file: a write must
// not replace it then, or the settings it may hold would be lost.
Json read_object(const std::filesystem::path& path, bool& readable) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    readable = !std::filesystem::exists(status);
    if (readable || !std::filesystem::is_regular_file(status)) return Json::object();
    std::string text;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return Json::object();
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return Json::object();
    } catch (const std::exception&) {
        // libstdc++ throws from a read that the system refuses (EIO and the like).
        return Json::object();
    }
    readable = true;
    // parse() rejects invalid UTF-8 as well, which is what a file that is not UTF-8 must read as.
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    return parsed.is_object() ? parsed : Json::object();
}

}  // namespace

std::filesystem::path config_path() { return home_dir() / ".dictation.json"; }

Json _load_config() {
    std::lock_guard lock(settings_file_mutex());
    bool readable;
    return read_object(config_path(), readable);
}

std::string settings_text(const Json& object) {
    // Strings inside JSON never hold a raw line feed (it is escaped), so every '\n' here is a line end.
    std::string compact = object.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(compact.size() + compact.size() / 16);
    for (char c : compact) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void _save_cfg(const Json& updates) {
    std::lock_guard lock(settings_file_mutex());
    const auto path = config_path();
    bool readable;
    Json cfg = read_object(path, readable);
    if (!readable) {
        log_line("kon config niet opslaan: " + path.string() + " is niet leesbaar");
        return;
    }
    for (const auto& [key, value] : updates.items()) cfg[key] = value;
    std::string error;
    if (!replace_file(path, settings_text(cfg), error)) log_line("kon config niet opslaan: " + error);
}

}  // namespace mirla

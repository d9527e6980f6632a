#include "engine/history_store.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <system_error>

#include "core/log.h"
#include "engine/history_format.h"
#include "platform/file_replace.h"
#include "platform/paths.h"

namespace mirla {
namespace {

std::mutex& history_mutex() {
    static std::mutex m;
    return m;
}

struct FileRows {
    // Missing counts as readable: there is simply no row yet. Anything else that cannot be read as
    // history is `unusable`, and `error` says why.
    bool unusable = false;
    std::string error;
    std::vector<Json> rows;
};

// The white space of Unicode (what Python's str.isspace accepts), since a line typed or pasted by hand
// may hold a no-break or ideographic space and is still empty to its reader.
bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// True when every character of `line` is white space; bytes that are not UTF-8 make it non-blank, so the
// parse below rejects them.
bool blank(const std::string& line) {
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x06 ? 1
                          : (lead >> 4) == 0x0E ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= line.size()) return false;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(line[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (!white_space(c)) return false;
        i += 1 + extra;
    }
    return true;
}

// Splits at LF, CR LF and CR alike.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

FileRows unusable(std::string error) { return FileRows{true, std::move(error), {}}; }

FileRows read_rows(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return {};
    if (!std::filesystem::is_regular_file(status)) return unusable(path.string() + " is geen gewoon bestand");
    std::string text;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return unusable(path.string() + " is niet leesbaar");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return unusable("lezen van " + path.string() + " mislukt");
    } catch (const std::exception&) {
        // libstdc++ throws from a read that the system refuses (EIO and the like).
        return unusable("lezen van " + path.string() + " mislukt");
    }
    FileRows result;
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (blank(lines[i])) continue;
        // parse() rejects bytes that are not UTF-8 inside strings and anywhere else.
        Json row = Json::parse(lines[i], nullptr, /*allow_exceptions=*/false);
        if (!row.is_object())
            return unusable("regel " + std::to_string(i + 1) + " van " + path.string() +
                            " is geen historieregel");
        result.rows.push_back(std::move(row));
    }
    return result;
}

bool write_rows(const std::vector<Json>& rows, std::size_t first, std::string& error) {
    std::string bytes;
    for (std::size_t i = first; i < rows.size(); ++i) bytes += history_line(rows[i]);
    return replace_file(history_path(), bytes, error);
}

double wall_clock_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Both operations below run whole under the history mutex and log only after releasing it, so that the
// history mutex never nests with the log mutex. Each gives the failure to log, empty when none.
std::string append_row(const std::string& text, const std::string& app) {
    std::lock_guard lock(history_mutex());
    FileRows file = read_rows(history_path());
    // Rewriting an unusable file with only the new row would throw away every row it may still hold.
    if (file.unusable) return file.error;
    Json row = Json::object();
    row["ts"] = wall_clock_now();
    row["app"] = app;
    row["text"] = text;
    file.rows.push_back(std::move(row));
    const std::size_t first = file.rows.size() > HISTORY_MAX ? file.rows.size() - HISTORY_MAX : 0;
    std::string error;
    write_rows(file.rows, first, error);
    return error;
}

std::string replace_text(double ts, const std::string& new_text) {
    std::lock_guard lock(history_mutex());
    FileRows file = read_rows(history_path());
    if (file.unusable) return file.error;
    bool changed = false;
    for (auto& row : file.rows) {
        const auto found = row.find("ts");
        if (found == row.end() || !found->is_number() || found->get<double>() != ts) continue;
        row["text"] = new_text;
        changed = true;
    }
    std::string error;
    if (changed) write_rows(file.rows, 0, error);
    return error;
}

// Runs `operation` and logs the failure it reports, or the exception it throws, after `prefix`.
void run_and_log(const char* prefix, const std::function<std::string()>& operation) {
    std::string error;
    try {
        error = operation();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) log_line(prefix + error);
}

}  // namespace

std::filesystem::path history_path() { return home_dir() / ".dictation-history.jsonl"; }

std::vector<Json> _load_history() {
    std::lock_guard lock(history_mutex());
    return read_rows(history_path()).rows;
}

void _append_history(const std::string& text, const std::string& app) {
    if (text.empty()) return;
    run_and_log("kon historie niet schrijven: ", [&] { return append_row(text, app); });
}

void _replace_history_text(double ts, const std::string& new_text) {
    run_and_log("kon historie niet bijwerken: ", [&] { return replace_text(ts, new_text); });
}

}  // namespace mirla

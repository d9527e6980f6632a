#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace mirla::test {

// The start of every client log line: the local time and a space, "YYYY-MM-DD HH:MM:SS ", as an extended
// regular expression (for death tests, which match what the child wrote).
inline constexpr const char* LOG_TIME_PATTERN = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// `log` with the local time taken off the start of each line, so that a test compares what its lines say.
// A line that does not start with a time is kept whole, so a comparison that expects its text fails.
inline std::string without_log_times(std::string_view log) {
    static constexpr std::string_view form = "0000-00-00 00:00:00 ";
    const auto timed = [](std::string_view line) {
        if (line.size() < form.size()) return false;
        for (std::size_t i = 0; i < form.size(); ++i) {
            const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
            if (form[i] == '0' ? !digit : line[i] != form[i]) return false;
        }
        return true;
    };
    std::string text;
    while (!log.empty()) {
        const std::size_t end = log.find('\n');
        const std::string_view line = log.substr(0, end == std::string_view::npos ? log.size() : end + 1);
        text += timed(line) ? line.substr(form.size()) : line;
        log.remove_prefix(line.size());
    }
    return text;
}

// What went to standard output since testing::internal::CaptureStdout, without the lines' times.
inline std::string captured_log_text() { return without_log_times(testing::internal::GetCapturedStdout()); }

}  // namespace mirla::test

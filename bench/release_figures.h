#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace mirla::bench {

// One dictation as the bench saw it.
struct DictationSample {
    bool arrived = false;        // the text reached the field and its moments were seen
    bool streamed = false;       // the service answered it on /transcribe/stream
    double to_clipboard_ms = 0;  // hotkey release to the text handed over (the client takes the clipboard)
    double to_paste_key_ms = 0;  // hotkey release to the paste shortcut's first key
    std::size_t words = 0;       // of the clip's transcript
    std::size_t errors = 0;      // word-level edit distance of the inserted text to it
};

// The samples of one way of sending (the stream, the whole file), by clip, and its first dictations after a
// service start.
struct PathFigures {
    std::map<std::string, std::vector<DictationSample>> by_clip;
    std::vector<DictationSample> firsts;
};

// The table: for each clip, median and p90 of release to text and the word error rate, per way of sending;
// then the first dictations against the other dictations of the same clip.
void print_release_table(const std::map<std::string, PathFigures>& paths,
                         const std::vector<std::string>& clips, const std::string& first_clip);

}  // namespace mirla::bench

#include "release_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mirla::bench {
namespace {

struct Summary {
    std::size_t runs = 0, arrived = 0, streamed = 0;
    double median = NAN, p90 = NAN, paste_median = NAN, word_error_rate = NAN;
};

double median_of(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return (values[values.size() / 2] + values[(values.size() - 1) / 2]) / 2;
}

// Nearest rank: the smallest value that at least 90 % of the runs do not exceed.
double p90_of(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(values.size())));
    return values[rank - 1];
}

Summary summary_of(const std::vector<DictationSample>& samples) {
    Summary s;
    s.runs = samples.size();
    std::vector<double> handed, pasted;
    std::size_t words = 0, errors = 0;
    for (const DictationSample& sample : samples) {
        if (!sample.arrived) continue;
        ++s.arrived;
        s.streamed += sample.streamed ? 1 : 0;
        handed.push_back(sample.to_clipboard_ms);
        pasted.push_back(sample.to_paste_key_ms);
        words += sample.words;
        errors += sample.errors;
    }
    s.median = median_of(handed);
    s.p90 = p90_of(handed);
    s.paste_median = median_of(pasted);
    if (words > 0) s.word_error_rate = 100.0 * static_cast<double>(errors) / static_cast<double>(words);
    return s;
}

const std::vector<DictationSample>& samples_of(const PathFigures& path, const std::string& clip) {
    static const std::vector<DictationSample> none;
    const auto found = path.by_clip.find(clip);
    return found == path.by_clip.end() ? none : found->second;
}

}  // namespace

void print_release_table(const std::map<std::string, PathFigures>& paths,
                         const std::vector<std::string>& clips, const std::string& first_clip) {
    std::printf("\nrelease -> text handed over (the client takes the clipboard), ms; p90 by nearest rank\n");
    std::printf("%-6s", "clip");
    for (const auto& [name, figures] : paths) std::printf(" | %-36s", name.c_str());
    std::printf("\n%-6s", "");
    for (std::size_t i = 0; i < paths.size(); ++i)
        std::printf(" | %7s %7s %6s %6s %7s", "median", "p90", "WER %", "runs", "stream");
    std::printf("\n");
    for (const std::string& clip : clips) {
        std::printf("%-6s", clip.c_str());
        for (const auto& [name, figures] : paths) {
            const Summary s = summary_of(samples_of(figures, clip));
            std::printf(" | %7.0f %7.0f %6.1f %3zu/%-2zu %4zu/%-2zu", s.median, s.p90, s.word_error_rate,
                        s.arrived, s.runs, s.streamed, s.arrived);
        }
        std::printf("\n");
    }

    std::printf("\nfirst dictation after a service start (%s clip) against the other %s dictations:\n",
                first_clip.c_str(), first_clip.c_str());
    for (const auto& [name, figures] : paths) {
        const Summary first = summary_of(figures.firsts), rest = summary_of(samples_of(figures, first_clip));
        std::printf(
            "  %-10s first: median %6.0f ms, p90 %6.0f ms (%zu/%zu arrived, %zu streamed); others: median "
            "%6.0f ms; first/others %+.0f %%\n",
            name.c_str(), first.median, first.p90, first.arrived, first.runs, first.streamed, rest.median,
            100.0 * (first.median / rest.median - 1.0));
    }

    std::printf(
        "\nrelease -> the paste shortcut's first key (30 ms after the clipboard by design), median ms:\n");
    for (const auto& [name, figures] : paths) {
        std::printf("  %-10s", name.c_str());
        for (const std::string& clip : clips)
            std::printf("  %s %6.0f", clip.c_str(), summary_of(samples_of(figures, clip)).paste_median);
        std::printf("\n");
    }
}

}  // namespace mirla::bench

// The arrival check against a real Qt field over AT-SPI, and what it costs the insertion. Prints medians
// and 99th percentiles of: a dictated insertion with and without the check's hand-over (fake desktop,
// typing mode, so no clipboard pause hides the difference); one sample of the field, which a focus-watch
// pass adds while a dictation is under way; one whole check of a character typed into the field.
//   run_on_xvfb.sh --wm -- with_session_bus.sh arrival_check_bench <field_window program> [rounds]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_test_access.h"
#include "fakes/fake_audio_system.h"
#include "platform/desktop.h"
#include "platform/fake/fake_desktop.h"
#include "readback/arrival_check.h"
#include "readback/qt_field_options.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono;

struct Figures {
    std::vector<double> ms;
    // In milliseconds, or microseconds for what takes less than one.
    void print(const char* what, bool in_us = false) {
        std::sort(ms.begin(), ms.end());
        const double f = in_us ? 1000.0 : 1.0;
        const char* unit = in_us ? "us" : "ms";
        std::printf("%s, %zu rounds: median %.3f %s, p99 %.3f %s, max %.3f %s\n", what, ms.size(),
                    f * ms[ms.size() / 2], unit, f * ms[ms.size() * 99 / 100], unit, f * ms.back(), unit);
    }
};

template <class Work>
double timed_ms(Work work) {
    const auto start = steady_clock::now();
    work();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

// One dictation's insertion on the fake desktop, with the focus watch's kind of hand-over or none.
Figures insertion(int rounds, bool with_hand_over) {
    mirla::ResolvedSettings resolved;
    resolved.INSERT_MODE = "type";
    mirla::LiveSettings settings(resolved, false);
    mirla::FakeDesktop desktop;
    mirla::test::FakeAudioSystem audio;
    mirla::Engine engine(settings, desktop, audio);
    std::mutex mutex;
    std::condition_variable woken;
    std::optional<mirla::InsertedText> slot;
    if (with_hand_over) {
        engine.set_on_inserted([&](const mirla::InsertedText& inserted) {
            {
                std::lock_guard lock(mutex);
                slot = inserted;
            }
            woken.notify_all();
        });
    }
    Figures figures;
    for (int i = 0; i < rounds; ++i) {
        std::lock_guard guard(mirla::EngineTestAccess::type_lock(engine));
        figures.ms.push_back(timed_ms([&] { engine._insert("Dit is een gedicteerde zin.", "bench"); }));
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: arrival_check_bench FIELD_WINDOW [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 300;
    insertion(rounds, false).print("insertion without the check's hand-over", true);
    insertion(rounds, true).print("insertion with the check's hand-over", true);

    mirla::test::ChildProcess window(argv[1], mirla::test::qt_field_options("line", "meetveld"));
    const std::unique_ptr<mirla::UiAutomationClient> client = mirla::make_ui_automation_client();
    if (!client) {
        std::fprintf(stderr, "no accessibility bus\n");
        return 1;
    }
    const auto focused = [&] { return client->focused_element(); };
    const auto sample = [&]() -> std::optional<mirla::FieldSample> {
        try {
            const std::unique_ptr<mirla::UiElement> element = focused();
            return element ? mirla::sample_field(*element) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    if (!mirla::test::poll_until([&] { return sample().has_value(); }, seconds(30))) {
        std::fprintf(stderr, "the field never had the focus\n");
        return 1;
    }
    Figures sampling;
    for (int i = 0; i < rounds; ++i) sampling.ms.push_back(timed_ms([&] { sample(); }));
    sampling.print("one sample of the field (a pass while a dictation is under way)");

    const std::unique_ptr<mirla::Desktop> desktop = mirla::make_desktop();
    const std::unique_ptr<mirla::KeystrokeSynthesiser> keys = desktop->make_synthesiser();
    Figures checks;
    int arrived = 0;
    for (int i = 0; i < rounds; ++i) {
        const std::optional<mirla::FieldSample> before = sample();
        if (!before) continue;
        keys->type_text("a");
        checks.ms.push_back(timed_ms([&] {
            arrived += mirla::await_arrival(*before, 1, focused) == mirla::Arrival::arrived ? 1 : 0;
        }));
    }
    checks.print("one check of a typed character, until it shows");
    std::printf("arrived %d of %zu\n", arrived, checks.ms.size());
    return 0;
}

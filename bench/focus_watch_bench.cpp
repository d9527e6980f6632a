// One focus-watch pass over AT-SPI (the editable flag, then the detector's tick with nothing pending),
// timed against a real Qt field. Prints the median and the 99th percentile.
//   run_on_xvfb.sh --wm -- dbus-run-session -- focus_watch_bench <field_window program> [passes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "readback/field_probes.h"
#include "readback/qt_field_options.h"
#include "support/child_process.h"

int main(int argc, char** argv) {
    using namespace std::chrono;
    if (argc < 2) {
        std::fprintf(stderr, "usage: focus_watch_bench FIELD_WINDOW [PASSES]\n");
        return 2;
    }
    const int passes = argc > 2 ? std::atoi(argv[2]) : 500;
    mirla::test::ChildProcess window(argv[1], mirla::test::qt_field_options("line", "meetveld"));
    const std::unique_ptr<mirla::UiAutomationClient> client = mirla::make_ui_automation_client();
    if (!client) {
        std::fprintf(stderr, "no accessibility bus\n");
        return 1;
    }
    mirla::FieldProbes probes(client.get());
    const bool reached = mirla::test::poll_until(
        [&] {
            return mirla::FieldProbes::_lees_veld(probes._focus_element()) ==
                   std::optional<std::string>("meetveld");
        },
        seconds(30));
    if (!reached) {
        std::fprintf(stderr, "the field never had the focus\n");
        return 1;
    }
    mirla::Terugleesdetectie detector(
        [&] { return probes._focus_element(); }, &mirla::FieldProbes::_veld_sleutel,
        &mirla::FieldProbes::_is_wachtwoordveld, &mirla::FieldProbes::_lees_veld,
        [](const std::string&, const std::string&) {});
    std::vector<double> ms;
    int editable = 0;
    for (int i = 0; i < passes; ++i) {
        const auto start = steady_clock::now();
        editable += probes.focused_is_editable() ? 1 : 0;
        detector.tick();
        ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "focus-watch pass over AT-SPI, %d passes (%d editable): median %.3f ms, p99 %.3f ms, max %.3f ms\n",
        passes, editable, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    return 0;
}

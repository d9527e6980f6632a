/*
 * Checks that `vergeet` can run on one thread while `onthoud` or `tick` is busy on another,
 * without waiting for it. The first three tests stop a callback in a `Sluis`, call `vergeet` from
 * the test thread and then let the callback go on, which fixes the order of events. The last test
 * has no such gate and runs both threads freely for many rounds. Counters in the callbacks show
 * whether the field was read and whether anything was sent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "fakes/nep_omgeving.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using Element = Terugleesdetectie::Element;
using Veldsleutel = Terugleesdetectie::Veldsleutel;

// Stops an operation of the tick until the test thread has done its part, and tells whether that part
// finished while the operation was still running (it could not, were the detector's mutex held).
struct Sluis {
    // `klaar` must be declared before `klaar_f`, which is made from it.
    std::promise<void> binnen, klaar;
    std::shared_future<void> klaar_f = klaar.get_future().share();
    std::atomic<bool> klaar_tijdens_operatie{false};

    void wacht_in_operatie() {
        // A promise can be set only once, so just one callback per `Sluis` may come through here;
        // a second would throw.
        binnen.set_value();
        // If the other thread were blocked until this operation ended, `klaar` could not be set in
        // time: the wait would run its full 10 seconds and leave the flag false. The limit also
        // turns a deadlock into a failed test.
        klaar_tijdens_operatie = klaar_f.wait_for(10s) == std::future_status::ready;
    }
};

TEST(TerugleesdetectieGelijktijdig, VergeetWhileTheTickChecksTheFocusWinsAndIsNotHeldUp) {
    // The round without `vergeet` is the control: it shows that the same tick does read and send,
    // so the zeros of the other round are due to the forgetting.
    for (const bool met_vergeet : {true, false}) {
        SCOPED_TRACE(met_vergeet ? "vergeet tijdens de vraag" : "geen vergeet");
        Sluis sluis;
        std::atomic<int> sleutel_vragen{0}, gelezen{0}, verstuurd{0};
        Terugleesdetectie d([] { return test::veld_element("veld-a"); },
                            [&](const Element&) {
                                // The first question belongs to `onthoud`, which runs on the test
                                // thread and must not block. The second comes from the tick and
                                // waits in the gate.
                                if (++sleutel_vragen == 1) return Veldsleutel::van(std::string("veld-a"));
                                sluis.wacht_in_operatie();
                                return Veldsleutel::van(std::string("veld-b"));  // the focus moved on
                            },
                            [](const Element&) { return false; },
                            [&](const Element&) {
                                ++gelezen;
                                return std::optional<std::string>("de kaat zit");
                            },
                            [&](const std::string&, const std::string&) { ++verstuurd; }, 20.0,
                            [] { return 100.0; });
        d.onthoud("de kat zit");
        std::thread focus_watch([&] { d.tick(); });
        // Waits until the tick is inside the callback, so `vergeet` surely falls in the middle of
        // the operation.
        ASSERT_EQ(sluis.binnen.get_future().wait_for(10s), std::future_status::ready);
        if (met_vergeet) d.vergeet();
        sluis.klaar.set_value();
        focus_watch.join();

        EXPECT_TRUE(sluis.klaar_tijdens_operatie);
        EXPECT_EQ(gelezen.load(), met_vergeet ? 0 : 1);
        EXPECT_EQ(verstuurd.load(), met_vergeet ? 0 : 1);
    }
}

TEST(TerugleesdetectieGelijktijdig, VergeetWhileRememberingExaminesTheFieldLeavesNothingPending) {
    for (const bool met_vergeet : {true, false}) {
        SCOPED_TRACE(met_vergeet ? "vergeet tijdens onthoud" : "geen vergeet");
        Sluis sluis;
        std::atomic<int> gelezen{0};
        Terugleesdetectie d([] { return test::veld_element("veld-a"); },
                            [&](const Element&) {
                                // Here `onthoud` itself is held while it asks for the field's key,
                                // before it has returned.
                                sluis.wacht_in_operatie();
                                return Veldsleutel();
                            },
                            [](const Element&) { return false; },
                            [&](const Element&) {
                                ++gelezen;
                                return std::optional<std::string>("de kaat zit");
                            },
                            [](const std::string&, const std::string&) {}, 0.0, [] { return 100.0; });
        std::thread focus_watch([&] { d.onthoud("de kat zit"); });
        ASSERT_EQ(sluis.binnen.get_future().wait_for(10s), std::future_status::ready);
        if (met_vergeet) d.vergeet();
        sluis.klaar.set_value();
        focus_watch.join();
        // Runs after `onthoud` has finished: if forgetting had been overwritten by the late end of
        // `onthoud`, this tick would read the field.
        d.tick();

        EXPECT_TRUE(sluis.klaar_tijdens_operatie);
        EXPECT_EQ(gelezen.load(), met_vergeet ? 0 : 1);
    }
}

TEST(TerugleesdetectieGelijktijdig, VergeetDuringASlowReadReturnsAtOnceAndTheReadStaysTheOnlyOne) {
    Sluis sluis;
    std::atomic<int> gelezen{0};
    std::vector<std::pair<std::string, std::string>> verstuurd;
    Terugleesdetectie d([] { return test::veld_element("veld-a"); },
                        [](const Element&) { return Veldsleutel::van(std::string("veld-a")); },
                        [](const Element&) { return false; },
                        [&](const Element&) {
                            // Only the first read waits. A wrong second read then shows up as a
                            // count of 2 and does not trip over the promise that is already set.
                            if (++gelezen == 1) sluis.wacht_in_operatie();
                            return std::optional<std::string>("de kaat zit");
                        },
                        [&](const std::string& a, const std::string& b) { verstuurd.emplace_back(a, b); },
                        0.0, [] { return 100.0; });
    d.onthoud("de kat zit");
    std::thread focus_watch([&] { d.tick(); });
    ASSERT_EQ(sluis.binnen.get_future().wait_for(10s), std::future_status::ready);
    d.vergeet();
    sluis.klaar.set_value();
    focus_watch.join();

    EXPECT_TRUE(sluis.klaar_tijdens_operatie);
    // The read had already taken the insertion: it finishes, and nothing is left for a second one.
    d.tick();
    EXPECT_EQ(gelezen.load(), 1);
    EXPECT_EQ(verstuurd, (std::vector<std::pair<std::string, std::string>>{{"de kat zit", "de kaat zit"}}));
}

TEST(TerugleesdetectieGelijktijdig, EveryInsertionIsReadBackAtMostOnceWhileAnotherThreadKeepsForgetting) {
    constexpr int rondes = 3000;
    std::atomic<double> nu{0.0};
    std::atomic<int> gelezen{0};
    std::vector<std::string> verstuurd;  // written by the focus-watch thread only
    // The last two arguments work together: a delay of 1.0 and a clock the test moves by hand, so
    // no round waits for real time.
    Terugleesdetectie d(
        [] { return test::veld_element("veld-a"); },
        [](const Element&) { return Veldsleutel::van(std::string("veld-a")); },
        [](const Element&) { return false; },
        [&](const Element&) {
            ++gelezen;
            return std::optional<std::string>("gelezen");
        },
        [&](const std::string& ingevoegd, const std::string&) { verstuurd.push_back(ingevoegd); }, 1.0,
        [&] { return nu.load(); });

    std::atomic<bool> klaar{false};
    std::atomic<int> vergeten{0};
    std::thread ui([&] {
        while (!klaar) {
            d.vergeet();
            ++vergeten;
        }
    });
    std::thread focus_watch([&] {
        // The rounds take microseconds: without waiting for the first forgetting they can all be over
        // before the other thread has been scheduled, and nothing would run side by side.
        while (vergeten.load() == 0) std::this_thread::yield();
        for (int i = 0; i < rondes; ++i) {
            d.onthoud("tekst " + std::to_string(i));
            // A separate load and store, which is enough because only this thread changes `nu`. In
            // round 0 the text is remembered at 0.0 and the ticks come at 1.0.
            nu = nu + 1.0;
            d.tick();
            // The second tick finds the insertion already handled or forgotten; a read here would
            // send the same text twice.
            d.tick();
        }
        klaar = true;
    });
    // This thread sets `klaar` at its end, and that is what lets the `ui` loop stop. After both
    // joins `verstuurd` can be read without a lock.
    focus_watch.join();
    ui.join();

    // Each read must lead to exactly one send, since the text read back differs from every
    // inserted one.
    EXPECT_EQ(gelezen.load(), static_cast<int>(verstuurd.size()));
    const std::set<std::string> verschillend(verstuurd.begin(), verstuurd.end());
    EXPECT_EQ(verschillend.size(), verstuurd.size()) << "an insertion was read back twice";
    // Only an upper bound: how many insertions are forgotten before their tick depends on how the
    // threads are scheduled.
    EXPECT_LE(verstuurd.size(), static_cast<std::size_t>(rondes));
}

}  // namespace
}  // namespace mirla

/*
 * Drives a detector that remembers a text put into a field, waits, reads the field back once and
 * hands on the pair of remembered and found text if they differ. NepOmgeving supplies the clock,
 * focus, key, password, read and send operations, counts calls and can make operations fail, so
 * nearly every test sets `nu` and `focus` by hand and then calls tick(). Remembering happens at
 * 100.0 unless a test moves the clock, and with a wait of 20 the read-back falls at 120.0. Tables
 * carry the decision rules; later tests cover replacement, changed waits, element lifetime, call
 * counts and a failing clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>

#include "fakes/nep_omgeving.h"

namespace mirla {
namespace {

using test::Antwoord;
using test::NepOmgeving;
using test::Wachtwoord;
using Paar = std::pair<std::string, std::string>;
using Paren = std::vector<Paar>;

// Repeats the bytes of `teken`, which may be one multi-byte character: "ë" 20000 times is 20000
// characters but 40000 bytes.
std::string herhaal(const std::string& teken, std::size_t keer) {
    std::string uit;
    for (std::size_t i = 0; i < keer; ++i) uit += teken;
    return uit;
}

// When a remembered text gets read back, given how the operations answered while remembering.
enum class Terugkomst { nooit, bij_focuswissel, na_wachttijd };

// `tijdens_onthouden` disturbs the fake only for the second onthoud() call, and `verwacht` says at
// which of the later ticks the read-back should come.
struct OnthoudGeval {
    const char* naam;
    std::optional<std::string> tekst;
    std::function<void(NepOmgeving&)> tijdens_onthouden;
    Terugkomst verwacht;
};

// Three ticks tell the outcomes apart: at 103.0 with another field focused, at 119.9 back in the
// first field, and at 120.0. A keyed text goes out at the first, an unkeyed one only at the third,
// and a refused one at none. A missing or failing key therefore delays the read-back, while a
// failing password question rules it out.
TEST(Terugleesdetectie, RememberingFollowsTheDecisionTableAndAlwaysDropsTheEarlierText) {
    const auto niets = [](NepOmgeving&) {};
    const OnthoudGeval gevallen[] = {
        {"tekst none", std::nullopt, niets, Terugkomst::nooit},
        {"lege tekst", "", niets, Terugkomst::nooit},
        {"drie spaties", "   ", niets, Terugkomst::nooit},
        {"Unicode-wit", "\t\u00a0\u2003\u3000\n", niets, Terugkomst::nooit},
        {"geen focus", "de kat zit", [](NepOmgeving& o) { o.focus.reset(); }, Terugkomst::nooit},
        {"focus faalt", "de kat zit", [](NepOmgeving& o) { o.huidig_faalt = true; }, Terugkomst::nooit},
        {"wachtwoordveld", "de kat zit", [](NepOmgeving& o) { o.wachtwoord = Wachtwoord::ja; },
         Terugkomst::nooit},
        {"wachtwoordvraag faalt", "de kat zit", [](NepOmgeving& o) { o.wachtwoord = Wachtwoord::faalt; },
         Terugkomst::nooit},
        {"sleutel none", "de kat zit", [](NepOmgeving& o) { o.sleutel = Antwoord::none; },
         Terugkomst::na_wachttijd},
        {"sleutel faalt", "de kat zit", [](NepOmgeving& o) { o.sleutel = Antwoord::faalt; },
         Terugkomst::na_wachttijd},
        {"gewoon", "de kat zit", niets, Terugkomst::bij_focuswissel},
        {"wit rond tekst blijft staan", "  de kat zit ", niets, Terugkomst::bij_focuswissel},
    };
    for (const auto& g : gevallen) {
        SCOPED_TRACE(g.naam);
        NepOmgeving o;
        auto d = o.detector();
        o.nu = 90.0;
        // Remembered under normal conditions, so it is pending when the second call comes. If a
        // refused call left it in place, the focus change at 103.0 would send it.
        d->onthoud("eerder");
        o.nu = 100.0;
        g.tijdens_onthouden(o);
        d->onthoud(g.tekst);
        // The disturbance must end here, so that the ticks below show only what was decided while
        // remembering.
        o.herstel();

        // The first half is the text exactly as given, including the spaces around it; whitespace
        // is ignored only when judging whether there is any text at all.
        const Paren gelezen{{g.tekst.value_or(""), "de kaat zit"}};
        o.nu = 103.0;
        o.focus = "veld-b";
        d->tick();
        EXPECT_EQ(o.verstuurd, g.verwacht == Terugkomst::bij_focuswissel ? gelezen : Paren{});
        o.focus = "veld-a";
        o.nu = 119.9;
        d->tick();
        EXPECT_EQ(o.verstuurd, g.verwacht == Terugkomst::bij_focuswissel ? gelezen : Paren{});
        o.nu = 120.0;
        d->tick();
        EXPECT_EQ(o.verstuurd, g.verwacht == Terugkomst::nooit ? Paren{} : gelezen);
        // Whatever happened, the remembered field is read at most once, and "eerder" never.
        EXPECT_LE(o.lees_aanroepen, 1);
    }
}

// `toestand` is applied after remembering, so it changes only what the detector finds when it asks
// whether the read-back is due.
struct DueGeval {
    const char* naam;
    double nu;
    std::function<void(NepOmgeving&)> toestand;
    bool due;
};

// The text is remembered at 100.0 with the key of veld-a. At 119.9 only 19.9 seconds have passed
// and the same key keeps it waiting; at 120.0 the wait of 20 is reached, and the limit itself
// counts. At 103.0 a missing or failing focus or key is treated like another field: doubt leads to
// reading now.
TEST(Terugleesdetectie, KeyedReadBackIsDueByTimeOrAsSoonAsTheFocusCannotBeShownToStayInTheField) {
    const auto zelfde_veld = [](NepOmgeving&) {};
    const DueGeval gevallen[] = {
        {"zelfde veld, 119.9", 119.9, zelfde_veld, false},
        {"zelfde veld, 120.0", 120.0, zelfde_veld, true},
        {"ander veld", 103.0, [](NepOmgeving& o) { o.focus = "veld-b"; }, true},
        {"geen focus", 103.0, [](NepOmgeving& o) { o.focus.reset(); }, true},
        {"focus faalt", 103.0, [](NepOmgeving& o) { o.huidig_faalt = true; }, true},
        {"sleutel nu none", 103.0, [](NepOmgeving& o) { o.sleutel = Antwoord::none; }, true},
        {"sleutel faalt nu", 103.0, [](NepOmgeving& o) { o.sleutel = Antwoord::faalt; }, true},
    };
    for (const auto& g : gevallen) {
        SCOPED_TRACE(g.naam);
        NepOmgeving o;
        auto d = o.detector();
        d->onthoud("de kat zit");
        o.nu = g.nu;
        g.toestand(o);
        // Asking must not use up the pending text, because the tick below still has to send it.
        EXPECT_EQ(d->_is_het_zover(), g.due);
        d->tick();
        // The extra parentheses are needed: the preprocessor does not see braces as grouping and
        // would split the macro's arguments at the comma inside them.
        EXPECT_EQ(o.verstuurd, (g.due ? Paren{{"de kat zit", "de kaat zit"}} : Paren()));
        if (g.due) {
            // The remembered field is read, not the one that has the focus now.
            EXPECT_EQ(o.gelezen_velden, std::vector<std::string>{"veld-a"});
        }
    }
}

// Whether the focus rule applies is settled while remembering. The key is missing only then and
// available again before the first tick, so a detector that looked up the key afresh would wrongly
// fire on veld-b.
TEST(Terugleesdetectie, UnkeyedReadBackIgnoresEveryFocusChangeUntilTheWaitIsOver) {
    NepOmgeving o;
    o.sleutel = Antwoord::none;
    auto d = o.detector();
    d->onthoud("de kat zit");
    o.sleutel = Antwoord::gewoon;
    for (const auto& naar : {std::optional<std::string>("veld-b"), std::optional<std::string>()}) {
        o.focus = naar;
        o.nu = 119.9;
        d->tick();
    }
    // A failing focus query at 119.9 must not count as a focus change either, since there is no
    // remembered key to compare with.
    o.huidig_faalt = true;
    d->tick();
    EXPECT_TRUE(o.verstuurd.empty());
    o.nu = 120.0;
    d->tick();
    EXPECT_EQ(o.verstuurd, (Paren{{"de kat zit", "de kaat zit"}}));
}

// `inhoud` is what the field holds at the read, with nullopt for no readable text, and `verstuurd`
// is whether a pair should reach the send operation.
struct LeesGeval {
    const char* naam;
    std::function<void(NepOmgeving&)> bij_lezen;
    std::optional<std::string> inhoud;
    bool verstuurd;
};

// The password question is asked again at the read, so a field that became a password field since
// remembering is not handed on. The length limit is 20000 characters, not bytes: 20000 four-byte
// characters pass at 80000 bytes, while 20001 ASCII characters fail at 20001 bytes. Comparison is
// exact, so one capital or a trailing space already counts as different. A failing send still
// counts as done and is not retried.
TEST(Terugleesdetectie, ReadingHandsOnOnlyAReadableDifferentTextAndLeavesTheDetectorIdle) {
    const auto niets = [](NepOmgeving&) {};
    const std::string ingevoegd = "de kat zit";
    const LeesGeval gevallen[] = {
        {"wachtwoordveld geworden", [](NepOmgeving& o) { o.wachtwoord = Wachtwoord::ja; }, "de kaat zit",
         false},
        {"wachtwoordvraag faalt", [](NepOmgeving& o) { o.wachtwoord = Wachtwoord::faalt; }, "de kaat zit",
         false},
        {"lees faalt", [](NepOmgeving& o) { o.lees_faalt = true; }, "de kaat zit", false},
        {"lees geeft none", niets, std::nullopt, false},
        {"lees geeft leeg", niets, "", false},
        {"gelijk", niets, ingevoegd, false},
        {"alleen hoofdletter anders", niets, "De kat zit", true},
        {"spatie erachter", niets, ingevoegd + " ", true},
        {"20000 tekens van twee bytes", niets, herhaal("ë", 20000), true},
        {"20001 tekens van twee bytes", niets, herhaal("ë", 20001), false},
        {"20000 tekens van vier bytes", niets, herhaal("😀", 20000), true},
        {"20001 ASCII-tekens", niets, herhaal("a", 20001), false},
        {"verstuur faalt", [](NepOmgeving& o) { o.verstuur_faalt = true; }, "de kaat zit", true},
    };
    for (const auto& g : gevallen) {
        SCOPED_TRACE(g.naam);
        NepOmgeving o;
        auto d = o.detector();
        d->onthoud(ingevoegd);
        o.inhoud["veld-a"] = g.inhoud;
        g.bij_lezen(o);
        o.nu = 120.0;
        d->tick();
        // `inhoud` is dereferenced only when `verstuurd` is true, so a row with nullopt must
        // expect false.
        EXPECT_EQ(o.verstuurd, (g.verstuurd ? Paren{{ingevoegd, *g.inhoud}} : Paren()));

        // Whatever the read gave, that insertion is gone.
        o.herstel();
        o.inhoud["veld-a"] = "weer anders";
        // Rows differ in whether the read was reached at all, so the count is compared with its
        // own earlier value and not with a fixed number.
        const int gelezen = o.lees_aanroepen;
        o.nu = 500.0;
        d->tick();
        EXPECT_EQ(o.lees_aanroepen, gelezen);
        EXPECT_EQ(o.verstuurd.size(), g.verstuurd ? 1u : 0u);
    }
}

// The first text would be due at 120.0. Replaced at 110.0, the second is due at 110 + 20 = 130.0,
// so the ticks at 120.0 and 129.9 must stay silent, and "eerste" is never sent.
TEST(Terugleesdetectie, ANewTextReplacesThePendingOneAndWaitsFromItsOwnRemembering) {
    NepOmgeving o;
    auto d = o.detector();
    d->onthoud("eerste");
    o.nu = 110.0;
    d->onthoud("tweede");
    for (double t : {120.0, 129.9}) {
        o.nu = t;
        d->tick();
    }
    EXPECT_TRUE(o.verstuurd.empty());
    o.nu = 130.0;
    d->tick();
    EXPECT_EQ(o.verstuurd, (Paren{{"tweede", "de kaat zit"}}));
}

// The wait is looked up at each tick and not fixed as a deadline while remembering. With the text
// remembered at 100.0, a new wait of 5 gives 105.0 and one of 30 gives 130.0. For a wait of 0 the
// clock is set back to 99.0: minus one second elapsed is less than 0, so nothing is due until
// 100.0.
TEST(Terugleesdetectie, ChangedWaitCountsFromTheNextTick) {
    struct Geval {
        double nieuw, niet_om, wel_om;
    };
    for (const Geval g : {Geval{5.0, 104.9, 105.0}, Geval{0.0, 99.0, 100.0}, Geval{30.0, 129.9, 130.0}}) {
        SCOPED_TRACE(g.nieuw);
        NepOmgeving o;
        auto d = o.detector(20.0);
        d->onthoud("de kat zit");
        d->wacht_s = g.nieuw;
        o.nu = g.niet_om;
        d->tick();
        EXPECT_TRUE(o.verstuurd.empty());
        o.nu = g.wel_om;
        d->tick();
        EXPECT_EQ(o.verstuurd.size(), 1u);
    }
}

// The clock stands still between the two calls: 0 seconds elapsed already meets a wait of 0.
TEST(Terugleesdetectie, ZeroWaitReadsBackAtTheFirstTick) {
    NepOmgeving o;
    auto d = o.detector(0.0);
    d->onthoud("de kat zit");
    d->tick();
    EXPECT_EQ(o.verstuurd, (Paren{{"de kat zit", "de kaat zit"}}));
}

TEST(Terugleesdetectie, VergeetDropsThePendingReadBackAndReleasesTheElement) {
    NepOmgeving o;
    auto d = o.detector();
    d->onthoud("de kat zit");
    // Shows that the detector really holds the element; without this check the expiry below would
    // also pass if it had never been kept.
    ASSERT_FALSE(o.laatst_gegeven.expired());
    d->vergeet();
    EXPECT_TRUE(o.laatst_gegeven.expired());
    o.nu = 120.0;
    d->tick();
    EXPECT_EQ(o.lees_aanroepen, 0);
    EXPECT_TRUE(o.verstuurd.empty());
}

TEST(Terugleesdetectie, TheRememberedElementIsHandedBackUnchangedAndReleasedAfterTheRead) {
    NepOmgeving o;
    auto d = o.detector();
    d->onthoud("de kat zit");
    // The shared pointer from lock() dies at the end of this statement, so the test itself does
    // not keep the element alive. The raw pointer serves only to compare addresses, as the element
    // is gone by then.
    const test::NepVeld* onthouden = o.laatst_gegeven.lock().get();
    // A copy is needed because `laatst_gegeven` moves on to the new element that the tick's focus
    // query makes.
    const std::weak_ptr<const test::NepVeld> vastgehouden = o.laatst_gegeven;
    o.focus = "veld-b";  // the tick's own focus query makes a new element
    d->tick();
    EXPECT_EQ(o.gelezen_object, onthouden);
    EXPECT_TRUE(vastgehouden.expired());
}

// Ticks repeat while a text is pending, so their cost is pinned: one clock, one focus and one key
// query with a key, and just the clock without one. The password question and the read wait until
// the text is due.
TEST(Terugleesdetectie, WaitingTicksStayCheap) {
    NepOmgeving o;
    auto d = o.detector();
    d->tick();
    EXPECT_EQ(o.klok_aanroepen + o.huidig_aanroepen + o.sleutel_aanroepen + o.wachtwoord_aanroepen, 0)
        << "an idle tick only tests for a pending text";

    d->onthoud("de kat zit");
    // Remembering makes calls of its own, so the counts are taken after it and only the tick's
    // share is compared.
    const auto voor = std::make_tuple(o.klok_aanroepen, o.huidig_aanroepen, o.sleutel_aanroepen,
                                      o.wachtwoord_aanroepen, o.lees_aanroepen);
    d->tick();
    EXPECT_EQ(std::make_tuple(o.klok_aanroepen, o.huidig_aanroepen, o.sleutel_aanroepen,
                              o.wachtwoord_aanroepen, o.lees_aanroepen),
              std::make_tuple(std::get<0>(voor) + 1, std::get<1>(voor) + 1, std::get<2>(voor) + 1,
                              std::get<3>(voor), std::get<4>(voor)));

    NepOmgeving zonder;
    zonder.sleutel = Antwoord::none;
    auto z = zonder.detector();
    z->onthoud("de kat zit");
    const int klok = zonder.klok_aanroepen, huidig = zonder.huidig_aanroepen;
    z->tick();
    EXPECT_EQ(zonder.klok_aanroepen, klok + 1);
    EXPECT_EQ(zonder.huidig_aanroepen, huidig);
}

// The clock matters at two moments. If it fails while remembering, the text is dropped, and even
// 200.0 brings nothing. If it fails at a tick, the elapsed time is unknown and the text stays
// pending, but a focus change still triggers the read.
TEST(Terugleesdetectie, AFailingClockNeverEscapesAndOnlyKeepsTheTimeRuleFromFiring) {
    NepOmgeving o;
    bool klok_faalt = false;
    // Built by hand because the clock has to throw on demand. The focus operation dereferences
    // `o.focus`, so it must hold a value throughout this test.
    auto d = std::make_unique<Terugleesdetectie>(
        [&o]() -> Terugleesdetectie::Element { return test::veld_element(*o.focus); },
        [](const Terugleesdetectie::Element& e) {
            return Terugleesdetectie::Veldsleutel::van(NepOmgeving::veld(e).naam);
        },
        [](const Terugleesdetectie::Element&) { return false; },
        [](const Terugleesdetectie::Element&) { return std::optional<std::string>("de kaat zit"); },
        [&o](const std::string& a, const std::string& b) { o.verstuurd.emplace_back(a, b); }, 20.0,
        [&]() -> double {
            if (klok_faalt) throw std::runtime_error("klok stuk");
            return o.nu.load();
        });

    klok_faalt = true;
    d->onthoud("de kat zit");
    klok_faalt = false;
    o.nu = 200.0;
    d->tick();
    EXPECT_TRUE(o.verstuurd.empty()) << "a text whose moment is unknown is not remembered";

    o.nu = 100.0;
    d->onthoud("de kat zit");
    klok_faalt = true;
    d->tick();
    EXPECT_TRUE(o.verstuurd.empty());
    o.focus = "veld-b";
    d->tick();
    EXPECT_EQ(o.verstuurd, (Paren{{"de kat zit", "de kaat zit"}}));
}

// Runs on real time, as no clock is passed. The empty key rules out the focus rule, so only
// elapsed time can trigger the read. The first tick must come within 0.2 seconds of remembering,
// and the sleep of 0.3 leaves a tenth to spare.
TEST(Terugleesdetectie, DefaultClockCountsMonotonicSeconds) {
    NepOmgeving o;
    o.sleutel = Antwoord::none;
    Terugleesdetectie d(
        [] { return test::veld_element("veld-a"); },
        [](const Terugleesdetectie::Element&) { return Terugleesdetectie::Veldsleutel(); },
        [](const Terugleesdetectie::Element&) { return false; },
        [](const Terugleesdetectie::Element&) { return std::optional<std::string>("anders"); },
        [&o](const std::string& a, const std::string& b) { o.verstuurd.emplace_back(a, b); }, 0.2);
    d.onthoud("tekst");
    d.tick();
    EXPECT_TRUE(o.verstuurd.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    d.tick();
    EXPECT_EQ(o.verstuurd, (Paren{{"tekst", "anders"}}));
}

// The default has to be passed by name here because the fake clock is the argument after it.
TEST(Terugleesdetectie, DefaultWaitIsTwentySeconds) {
    NepOmgeving o;
    Terugleesdetectie d([] { return test::veld_element("a"); },
                        [](const Terugleesdetectie::Element&) { return Terugleesdetectie::Veldsleutel(); },
                        [](const Terugleesdetectie::Element&) { return false; },
                        [](const Terugleesdetectie::Element&) { return std::optional<std::string>("b"); },
                        [&o](const std::string& a, const std::string& b) { o.verstuurd.emplace_back(a, b); },
                        WACHT_S_STANDAARD, [&o] { return o.nu.load(); });
    EXPECT_DOUBLE_EQ(d.wacht_s.load(), 20.0);
    d.onthoud("a");
    o.nu = 119.9;
    d.tick();
    EXPECT_TRUE(o.verstuurd.empty());
    o.nu = 120.0;
    d.tick();
    EXPECT_EQ(o.verstuurd.size(), 1u);
}

// Unequal keys make a read-back due, so equality must be strict. The type counts as well as the
// value: int 1 and long 1 are different keys.
TEST(Terugleesdetectie, FieldKeysCompareByValueAndNoneOnlyEqualsNone) {
    using K = Terugleesdetectie::Veldsleutel;
    EXPECT_TRUE(K() == K());
    EXPECT_TRUE(K::van(std::string("a")) == K::van(std::string("a")));
    EXPECT_FALSE(K::van(std::string("a")) == K::van(std::string("b")));
    EXPECT_FALSE(K() == K::van(std::string("")));
    EXPECT_FALSE(K::van(std::string("")) == K());
    EXPECT_FALSE(K::van(1) == K::van(1L)) << "keys of different types differ";
    struct Grillig {
        bool operator==(const Grillig&) const { throw std::runtime_error("kan niet vergelijken"); }
    };
    // A comparison that throws gives unequal instead of passing the exception on, so the field
    // counts as left.
    EXPECT_FALSE(K::van(Grillig{}) == K::van(Grillig{}));
}

// Anything thrown is caught, including a plain double that is no std::exception. The lambdas that
// only throw spell out their return type, because it would otherwise be deduced as void and not
// match the default.
TEST(Terugleesdetectie, SafeCallGivesTheResultOrTheDefaultOnAnyFailure) {
    EXPECT_EQ(Terugleesdetectie::_veilig([] { return 7; }, -1), 7);
    EXPECT_EQ(Terugleesdetectie::_veilig([]() -> int { throw std::runtime_error("x"); }, -1), -1);
    EXPECT_EQ(Terugleesdetectie::_veilig([]() -> int { throw 3.5; }, -1), -1);
    EXPECT_EQ(Terugleesdetectie::_veilig([]() -> std::optional<std::string> { return "a"; },
                                         std::optional<std::string>()),
              "a");
}

}  // namespace
}  // namespace mirla

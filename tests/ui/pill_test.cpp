/*
 * Runs a pill against a real engine and checks its window, pixels, easing, visibility, snooze,
 * menu, error notices and e-mail fetch. A test builds a rig, changes engine state or pill fields
 * directly, then calls tick or lets the Qt event loop run before reading the result. Engine state
 * set from a test shows in the drawing only after ticks. Tests that open a menu or a box arm a
 * NextWindow first, because its handler must close the window from inside the event loop.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <limits>
#include <stdexcept>
#include <thread>

#include "brand/brand_mark.h"
#include "engine/engine_test_access.h"
#include "next_window.h"
#include "pill_rig.h"
#include "support/child_process.h"
#include "ui/pill_shapes.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::NextWindow;
using test::PillRig;
using test::Situation;

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The window keeps one size, 218 × 38, whatever is drawn in it, and sits 8 pixels above the bottom
// of the available area. With an available area of 800 × 800 at the origin that is x (800 - 218) /
// 2 = 291 and y 800 - 38 - 8 = 754.
TEST(PillWindow, IsAFramelessTranslucentToolWindowAtTheBottomCentre) {
    QCursor::setPos(available().center());
    // Capturing covers the construction, where the message about the missing tray icon is printed.
    testing::internal::CaptureStdout();
    PillRig rig;
    const std::string log = testing::internal::GetCapturedStdout();
    Pill& pill = *rig.pill;
    const Qt::WindowFlags flags = pill.windowFlags();
    for (Qt::WindowType flag :
         {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::Tool, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(pill.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(pill.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(pill.parent(), nullptr);
    EXPECT_EQ(pill.size(), QSize(218, 38));
    EXPECT_TRUE(pill.isVisible());
    const QRect r = available();
    EXPECT_EQ(pill.pos(), QPoint(r.x() + (r.width() - 218) / 2, r.y() + r.height() - 38 - 8));
    EXPECT_EQ(pill.timer->interval(), 30);
    EXPECT_TRUE(pill.timer->isActive());
    EXPECT_FALSE(pill.resume_timer->isActive());
    // Offscreen there is no system tray to dock into: the client runs on without a tray icon.
    EXPECT_EQ(pill.tray, nullptr);
    EXPECT_NE(log.find("[!] tray-icoon kon niet starten (app draait gewoon door): "), std::string::npos)
        << log;
}

TEST(PillWindow, WithNoScreenUnderTheCursorThePrimaryScreenIsUsed) {
    PillRig rig;
    QCursor::setPos(-20000, -20000);
    // Checks the precondition: a cursor that still lay on a screen would make the test pass
    // without using the fallback.
    ASSERT_EQ(QGuiApplication::screenAt(QCursor::pos()), nullptr);
    // Moved away first, so the position from construction cannot satisfy the check; the tick has
    // to put the pill back. The 46 below is the height 38 plus the 8 pixel gap.
    rig.pill->move(0, 0);
    rig.tick();
    const QRect r = available();
    EXPECT_EQ(rig.pill->pos(), QPoint(r.x() + (r.width() - 218) / 2, r.y() + r.height() - 46));
}

TEST(PillPainting, IdleShowsThe30PixelTileCentredInATransparentWindow) {
    PillRig rig;
    const QImage image = rig.pill->grab().toImage();
    ASSERT_EQ(image.size(), QSize(218, 38));
    // The tile spans x 94 to 124 and y 4 to 34.
    EXPECT_EQ(image.pixelColor(50, 19).alpha(), 0);
    EXPECT_EQ(image.pixelColor(109, 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(109, 36).alpha(), 0);
    EXPECT_EQ(image.pixelColor(92, 19).alpha(), 0);
    // Samples two pixels inside the left edge at x 94, where the colour is the tile's own and not
    // blended with the clear background.
    const QColor left = image.pixelColor(96, 19);
    EXPECT_EQ(left.rgb(), TILE_COLOUR.rgb()) << left.name().toStdString();
}

// The idle tile is painted from an image kept between ticks; every tick must still show the tile of
// that tick's size and place, pixel for pixel, as drawn straight onto the transparent window.
TEST(PillPainting, IdleTileMatchesTheTileDrawnDirectlyOnEveryTickOfTheEasing) {
    PillRig rig;
    // Starts from the capsule size, so the idle easing passes through very different sizes: 210
    // wide on the first pass, then 170.4, then about 139.5.
    rig.pill->cur_w = 210;
    rig.pill->cur_h = 26;
    for (int tick = 0; tick < 6; ++tick) {
        SCOPED_TRACE(tick);
        for (int again = 0; again < 2; ++again) {  // a repaint at the same size reuses the image
            const QImage painted =
                rig.pill->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QImage direct(painted.size(), QImage::Format_ARGB32_Premultiplied);
            // Gives the reference the same scale as the grabbed image, so that the painter's
            // coordinates below land on the same pixels.
            direct.setDevicePixelRatio(painted.devicePixelRatio());
            direct.fill(Qt::transparent);
            {
                QPainter painter(&direct);
                painter.setRenderHint(QPainter::Antialiasing);
                const double w = rig.pill->cur_w, h = rig.pill->cur_h;
                // The tile is centred in the 218 × 38 window, often on fractional edges: at a
                // width of 170.4 the left edge is at 23.8. Rounding in one of the two drawings
                // would show up as a difference.
                _paint_logo_tile(painter, QRectF((218 - w) / 2, (38 - h) / 2, w, h));
            }
            ASSERT_EQ(painted, direct);
        }
        rig.tick();
    }
}

TEST(PillPainting, RecordingShowsACapsuleWithWhiteBarsAndProcessingASpinner) {
    for (EngineState state : {EngineState::recording, EngineState::processing}) {
        SCOPED_TRACE(state_text(state));
        PillRig rig;
        EngineTestAccess::set_state(*rig.engine, state);
        // Sixty ticks bring the size to its target: with 22 percent of the gap closed per tick,
        // far less than a thousandth of a pixel remains of the 180 to cover.
        rig.tick(60);
        const QImage image = rig.pill->grab().toImage();
        // Capsule 210 × 26 from x 4 to 214, y 6 to 32: its left end is tile colour with alpha 245.
        const QColor end = image.pixelColor(10, 19);
        EXPECT_NEAR(end.alpha(), 245, 2);
        EXPECT_EQ(image.pixelColor(2, 19).alpha(), 0);
        EXPECT_EQ(image.pixelColor(109, 3).alpha(), 0);
        // Counts light pixels in two areas. The left one starts where the first wave bar does, at
        // x 20; the middle one surrounds the centre at x 109, where the spinner with its radius of
        // 7.28 fits.
        int white_left = 0, white_middle = 0;
        for (int y = 6; y < 32; ++y) {
            for (int x = 20; x < 60; ++x) white_left += image.pixelColor(x, y).lightness() > 200;
            for (int x = 99; x < 120; ++x) white_middle += image.pixelColor(x, y).lightness() > 200;
        }
        if (state == EngineState::recording) {
            EXPECT_GT(white_left, 20);
        } else {
            // The spinner stays in the middle, so a light pixel on the left would mean that the
            // bars are still drawn while processing.
            EXPECT_EQ(white_left, 0);
            EXPECT_GT(white_middle, 20);
        }
    }
}

// Without a compositing manager the clear parts of a translucent window show black: the window is shaped
// to the drawn outline and painted opaque instead, and goes back when a compositor appears.
TEST(PillPainting, WithoutACompositorTheWindowIsShapedToTheOutlineAndPaintedOpaque) {
    // Captured by reference and flipped during the test; declared before the rig, so it outlives
    // the pill that may ask for it.
    bool composites = false;
    PillRig rig({.composites = [&] { return composites; }});
    ASSERT_TRUE(rig.pill->_opaque);
    struct Point {
        int x, y;
        bool inside;
    };
    // Idle: the tile spans x 94 to 124 and y 4 to 34, with corners rounded by 8.1 pixels.
    const Point idle[] = {{109, 19, true}, {96, 19, true}, {109, 5, true},   {120, 30, true}, {92, 19, false},
                          {109, 2, false}, {94, 4, false}, {123, 33, false}, {10, 19, false}, {0, 0, false}};
    // The corners decide whether the shape is rounded: pixel (94, 4) is inside the tile's square,
    // but its middle is about 10.7 from the corner's centre at (102.1, 12.1), more than the radius
    // of 8.1. Pixel (120, 30) is only about 6.5 from its corner's centre and stays inside.
    for (const Point& p : idle)
        EXPECT_EQ(rig.pill->mask().contains(QPoint(p.x, p.y)), p.inside) << p.x << "," << p.y;
    const QImage tile = rig.pill->grab().toImage();
    for (const Point& p : idle)
        if (p.inside) EXPECT_EQ(tile.pixelColor(p.x, p.y).alpha(), 255) << p.x << "," << p.y;

    // Recording: the outline follows the easing to the 210 × 26 capsule, x 4 to 214 and y 6 to 32.
    EngineTestAccess::set_state(*rig.engine, EngineState::recording);
    // No separate call updates the shape here, so the ticks themselves must reshape the window as
    // the drawn size changes.
    rig.tick(60);
    const Point capsule[] = {{10, 19, true},  {207, 19, true}, {109, 7, true},
                             {109, 31, true}, {2, 19, false},  {216, 19, false},
                             {109, 4, false}, {5, 7, false},   {212, 31, false}};
    // Points (5, 7) and (212, 31) lie within the capsule's bounding rectangle but beyond its
    // rounded ends, so a plain rectangular shape would fail.
    for (const Point& p : capsule)
        EXPECT_EQ(rig.pill->mask().contains(QPoint(p.x, p.y)), p.inside) << p.x << "," << p.y;
    EXPECT_EQ(rig.pill->grab().toImage().pixelColor(10, 19).alpha(), 255);

    // A compositor starts: the slow check clears the shape and the capsule is translucent again.
    composites = true;
    // Called directly, so the test does not have to wait for the slow timer.
    rig.pill->_follow_compositing();
    EXPECT_FALSE(rig.pill->_opaque);
    EXPECT_TRUE(rig.pill->mask().isEmpty());
    EXPECT_NEAR(rig.pill->grab().toImage().pixelColor(10, 19).alpha(), 245, 2);
    // A tick reshapes an opaque window, so one more tick has to show that it leaves the composited
    // window without a shape.
    rig.tick();
    EXPECT_TRUE(rig.pill->mask().isEmpty()) << "no shape while composited";
    // And when it goes, the shape is back at the next check.
    composites = false;
    // The shape is expected straight after this call, with no tick in between.
    rig.pill->_follow_compositing();
    EXPECT_TRUE(rig.pill->mask().contains(QPoint(10, 19)));
    EXPECT_FALSE(rig.pill->mask().contains(QPoint(2, 19)));
}

// Each tick closes 22 percent of the gap to the target size, separately for width and height. From
// 30 × 30 towards 210 × 26 the first tick gives 30 + 0.22 × 180 = 69.6 and 30 - 0.22 × 4 = 29.12;
// the second gives 69.6 + 0.22 × 140.4 = 100.488.
TEST(PillTick, EasesTheDrawnSizeTowardsTheStateAndCountsTicks) {
    // The tick numbers are totals since the start of the test, not ticks per step.
    struct Step {
        int ticks;
        double w, h, tolerance;
    };
    PillRig rig;
    EngineTestAccess::set_state(*rig.engine, EngineState::recording);
    int done = 0;
    for (const Step& step :
         {Step{1, 69.6, 29.12, 1e-9}, Step{2, 100.488, 28.4336, 1e-3}, Step{10, 194.996, 26.333, 1e-3}}) {
        // Runs just the ticks still missing from the total: 1, then 1 more, then 8 more.
        rig.tick(step.ticks - done);
        done = step.ticks;
        EXPECT_NEAR(rig.pill->cur_w, step.w, step.tolerance) << step.ticks;
        EXPECT_NEAR(rig.pill->cur_h, step.h, step.tolerance) << step.ticks;
    }
    rig.tick(21 - done);
    // After n ticks the width is 210 - 180 × 0.78^n. At 21 ticks about 0.98 is left, so the width
    // is just above 209 and still short of its target.
    EXPECT_GT(rig.pill->cur_w, 209.0);
    EXPECT_LT(rig.pill->cur_w, 210.0);
    EXPECT_EQ(rig.pill->frame, 21u);

    // Set to the exact capsule size, because the easing above stopped short of it and the numbers
    // for the way back count from 210 × 26.
    rig.pill->cur_w = 210;
    rig.pill->cur_h = 26;
    EngineTestAccess::set_state(*rig.engine, EngineState::idle);
    rig.tick();
    EXPECT_NEAR(rig.pill->cur_w, 170.4, 1e-9);
    EXPECT_NEAR(rig.pill->cur_h, 26.88, 1e-9);
    rig.tick(9);
    // Ten ticks in all leave a factor 0.78^10, about 0.0834, of the gap: 30 + 180 × 0.0834 is
    // about 45.0.
    EXPECT_NEAR(rig.pill->cur_w, 45.004, 1e-3);
    EXPECT_NEAR(rig.pill->cur_h, 29.667, 1e-3);
}

// The drawn level closes 30 percent of the gap per tick: 0.3, then 0.3 + 0.3 × 0.7 = 0.51, then
// 0.51 + 0.3 × 0.49 = 0.657.
TEST(PillTick, EasesTheLevel) {
    PillRig rig;
    EngineTestAccess::set_level(*rig.engine, 1.0);
    for (double expected : {0.3, 0.51, 0.657}) {
        rig.tick();
        EXPECT_NEAR(rig.pill->_lvl, expected, 1e-9);
    }
}

// The focus as the watch sees it: nothing focused reads as no text field, a focus that cannot be read
// as one (doubt keeps the pill visible).
struct SwitchableFocus final : UiAutomationClient {
    explicit SwitchableFocus(std::shared_ptr<std::atomic<bool>> in_field) : in_field(std::move(in_field)) {}
    std::unique_ptr<UiElement> focused_element() override {
        if (in_field->load()) throw std::runtime_error("unreadable focus");
        return nullptr;
    }
    // Shared with the test, which has no pointer to a client made by the factory and changes the
    // focus through this flag. It is atomic, so the flip needs no lock whichever thread reads it.
    std::shared_ptr<std::atomic<bool>> in_field;
};

// While the pill is hidden its timer rests; every change the visibility rule reads wakes it.
TEST(PillTick, RestsWhileHiddenAndWakesWhenTheStateOrTheFocusChanges) {
    const auto in_field = std::make_shared<std::atomic<bool>>(false);
    Situation situation;
    situation.uia_client = [in_field]() -> std::unique_ptr<UiAutomationClient> {
        return std::make_unique<SwitchableFocus>(in_field);
    };
    PillRig rig(situation);
    // Autohide needs a tray. Without this line the pill would never hide and the first wait would
    // time out.
    rig.give_tray();
    rig.pill->_start_focus_watch();
    Pill& pill = *rig.pill;
    // Hidden and stopped are checked together, as are visible and running: a hidden pill that kept
    // ticking, or a visible one that did not, fails.
    const auto resting = [&] { return pill.isHidden() && !pill.timer->isActive(); };
    const auto running = [&] { return pill.isVisible() && pill.timer->isActive(); };

    // qWaitFor keeps processing events while it waits, which lets timers and queued signals reach
    // the pill; a plain sleep would block them.
    ASSERT_TRUE(QTest::qWaitFor(resting, 2000)) << "hidden outside a text field, and the tick rests";
    EngineTestAccess::set_state(*rig.engine, EngineState::recording);
    EXPECT_TRUE(QTest::qWaitFor(running, 2000)) << "a recording shows it whatever has the focus";
    EngineTestAccess::set_state(*rig.engine, EngineState::idle);
    EXPECT_TRUE(QTest::qWaitFor(resting, 2000));
    *in_field = true;
    EXPECT_TRUE(QTest::qWaitFor(running, 2000)) << "a text field shows it";
    *in_field = false;
    EXPECT_TRUE(QTest::qWaitFor(resting, 2000));

    pill._snooze_1h();
    EXPECT_TRUE(resting());
    pill._resume();
    // Only the timer is checked. The focus is outside a text field and the engine is idle, so the
    // next tick may hide the pill again under the rule.
    EXPECT_TRUE(pill.timer->isActive()) << "shown outside the rule, it ticks again";
}

// The start angle falls by 14 degrees per frame and stays in 0 to 359. Frame 26 gives 26 × 14 =
// 364, which is 4 past a full turn, so the start is 356; frame 180 makes exactly seven turns and
// gives 0.
TEST(PillShapes, SpinnerTurnsFourteenDegreesClockwisePerFrameWithoutOverflow) {
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    struct Row {
        std::uint64_t frame;
        int start;
    };
    // For the largest frame the remainder by 360 is taken before the multiplication, as frame × 14
    // would not fit in 64 bits. That remainder is 15, so the start is 360 - 210 = 150.
    for (const Row& row : {Row{0, 0}, Row{1, 346}, Row{2, 332}, Row{3, 318}, Row{180, 0}, Row{26, 356},
                           Row{huge, (360 - static_cast<int>(huge % 360) * 14 % 360) % 360}})
        EXPECT_EQ(spinner_start_degrees(row.frame), row.start) << row.frame;
    for (std::uint64_t f : {huge, huge - 1, std::uint64_t{1} << 62}) {
        const int start = spinner_start_degrees(f);
        EXPECT_GE(start, 0);
        EXPECT_LT(start, 360);
        // Adding 360 keeps the difference positive where the angle wraps: going from 10 to 356
        // gives 10 - 356 + 360 = 14.
        EXPECT_EQ((spinner_start_degrees(f - 1) - start + 360) % 360, 14);
    }
    // The radius is 0.28 times the height, with a floor of 5: a height of 10 would give 2.8 and
    // gets 5.
    EXPECT_NEAR(spinner_radius(26), 7.28, 1e-9);
    EXPECT_NEAR(spinner_radius(30), 8.4, 1e-9);
    EXPECT_EQ(spinner_radius(10), 5.0);
}

TEST(PillShapes, WaveBarsFillTheLeftHalfOfTheirStepCentredOnTheLine) {
    // The 178 is the capsule's 210 less 16 on both sides, shared by 18 bars: a step of about 9.89,
    // of which the bar fills 4.94.
    const double step = 178.0 / 18;
    for (std::uint64_t frame : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{1000}}) {
        for (double lvl : {0.0, 0.5, 1.0}) {
            for (int i = 0; i < 18; ++i) {
                // The capsule here starts at x 4, is 210 wide and 26 high and is centred on y 19,
                // so the first bar starts at 4 + 16 = 20.
                const QRectF bar = wave_bar(i, 18, 4, 210, 19, 26, lvl, frame);
                EXPECT_NEAR(bar.left(), 20 + i * step, 1e-9);
                EXPECT_NEAR(bar.width(), step / 2, 1e-9);
                EXPECT_NEAR(bar.center().y(), 19, 1e-9);
                // The lower bound is the 0.12 floor on its own, 0.12 × 20 × 1.7 = 4.08; the upper
                // bound is the cap of 20, which is 6 less than the capsule's height.
                EXPECT_GE(bar.height(), 4.08 - 1e-9);
                EXPECT_LE(bar.height(), 20 + 1e-9);
            }
        }
    }
    // The row ends half a step short of the inner right edge, about 189.1 from the capsule's left.
    EXPECT_NEAR(wave_bar(17, 18, 4, 210, 19, 26, 0, 0).right() - 4, 189.06, 0.01);
    // Silence, a middle bar near the top of its motion: (0.12 + 0.3) × 20 × 1.7 = 14.28.
    EXPECT_NEAR(wave_bar(9, 18, 4, 210, 19, 26, 0.0, 9).height(), 14.28, 0.1);
    // Full level there reaches the cap of 20; with the motion at its lowest only the 0.12 floor is left.
    EXPECT_NEAR(wave_bar(9, 18, 4, 210, 19, 26, 1.0, 9).height(), 20.0, 1e-9);
    EXPECT_NEAR(wave_bar(0, 18, 4, 210, 19, 26, 1.0, 26).height(), 4.08, 0.01);
    // Very small heights keep their floors.
    EXPECT_NEAR(wave_bar(0, 18, 4, 210, 5, 6, 0.0, 31).height(), 3.0, 1e-9);
}

// One case of the visibility rule. The rows are filled by position, so the order of the fields
// matters; visible_before is set by hand and visible_after is expected after a single tick.
struct VisibilityRow {
    const char* name;
    bool snoozed, menu_open, autohide, ui_automation, tray, editable;
    EngineState state;
    bool visible_before, visible_after;
};

// A snooze or an open menu freezes the visibility as it is. Otherwise the pill shows unless
// autohide is active, the focus is not a text field and the engine is idle. Autohide in turn needs
// the setting, UI Automation and a tray together.
TEST(PillVisibility, FollowsTheRuleOnEveryTick) {
    const EngineState idle = EngineState::idle, rec = EngineState::recording, proc = EngineState::processing;
    const VisibilityRow rows[] = {
        {"autohide, not a text field", false, false, true, true, true, false, idle, true, false},
        {"autohide, text field", false, false, true, true, true, true, idle, false, true},
        {"recording shows it anywhere", false, false, true, true, true, false, rec, false, true},
        {"processing keeps it", false, false, true, true, true, false, proc, false, true},
        {"autohide off", false, false, false, true, true, false, idle, false, true},
        {"no tray: never hidden", false, false, true, true, false, false, idle, false, true},
        {"no UI Automation: never hidden", false, false, true, false, true, false, idle, false, true},
        {"snoozed leaves it hidden", true, false, false, true, true, true, idle, false, false},
        {"snoozed leaves it shown", true, false, true, true, true, false, idle, true, true},
        {"menu open leaves it shown", false, true, true, true, true, false, idle, true, true},
        {"menu open leaves it hidden", false, true, true, true, true, true, rec, false, false},
    };
    for (const VisibilityRow& row : rows) {
        SCOPED_TRACE(row.name);
        PillRig rig({.ui_automation = row.ui_automation, .autohide = row.autohide});
        if (row.tray) rig.give_tray();
        // Snoozes the engine alone. The pill's own snooze would also change its visibility, and
        // the row could no longer start from the state it names.
        if (row.snoozed) rig.engine->snooze(60);
        rig.pill->_menu_open = row.menu_open;
        rig.pill->_editable = row.editable;
        EngineTestAccess::set_state(*rig.engine, row.state);
        // Set last before the tick. In most rows that expect the rule to act, it starts opposite
        // to the expected result, so a tick that does nothing fails.
        rig.pill->setVisible(row.visible_before);
        EXPECT_EQ(rig.pill->_autohide_active(), row.autohide && row.ui_automation && row.tray);
        rig.tick();
        EXPECT_EQ(rig.pill->isVisible(), row.visible_after);
    }
}

TEST(PillSnooze, HidesWithATrayStaysWithoutAndResumesOneHourAfterTheLatestSnooze) {
    for (bool with_tray : {true, false}) {
        SCOPED_TRACE(with_tray);
        PillRig rig;
        if (with_tray) rig.give_tray();
        rig.pill->_snooze_1h();
        EXPECT_TRUE(rig.engine->is_snoozed());
        // The engine's clock stands at 1000, so the snooze runs until 4600.
        EXPECT_NEAR(EngineTestAccess::snoozed_until(*rig.engine), 1000 + 3600, 1e-9);
        EXPECT_EQ(rig.pill->isVisible(), !with_tray);
        // A tick during the snooze must not undo what the snooze did to the window, with or
        // without a tray.
        rig.tick();
        EXPECT_EQ(rig.pill->isVisible(), !with_tray);
        EXPECT_TRUE(rig.pill->resume_timer->isActive());
        EXPECT_TRUE(rig.pill->resume_timer->isSingleShot());
        // One hour in milliseconds.
        EXPECT_EQ(rig.pill->resume_timer->interval(), 3'600'000);
    }

    // Snooze, resume ten minutes later, snooze again ten minutes after that: one timer, restarted.
    PillRig rig;
    rig.give_tray();
    // Counts the timers the pill owns before the first snooze; an equal count after the second
    // shows that no new one was added.
    const int timers = rig.pill->findChildren<QTimer*>().size();
    rig.pill->_snooze_1h();
    // Moves the engine's clock only. The resume timer runs on real time and does not notice these
    // ten minutes.
    rig.now = rig.now + 600;
    rig.pill->_resume();
    EXPECT_FALSE(rig.engine->is_snoozed());
    EXPECT_TRUE(rig.pill->isVisible());
    rig.now = rig.now + 600;
    rig.pill->_snooze_1h();
    EXPECT_EQ(rig.pill->findChildren<QTimer*>().size(), timers);
    // Almost no real time has passed, so nearly the full 3,600,000 ms must remain; the bound
    // allows ten seconds for a slow run.
    EXPECT_GT(rig.pill->resume_timer->remainingTime(), 3'590'000);
    // The second snooze counts from its own start at 2200, so it ends at 5800 and not at the first
    // one's 4600.
    EXPECT_NEAR(EngineTestAccess::snoozed_until(*rig.engine), 1000 + 1200 + 3600, 1e-9);

    // When the timer runs out, the pill resumes by itself.
    rig.pill->resume_timer->start(20);
    EXPECT_TRUE(test::poll_until(
        [&] {
            QCoreApplication::processEvents();
            // The engine's clock still reads 2200 and the snooze lasts until 5800, so it can only
            // end here because the timer's handler resumed the pill.
            return !rig.engine->is_snoozed();
        },
        2s));
    EXPECT_TRUE(rig.pill->isVisible());
}

TEST(PillMouse, LeftAndRightPressesOpenTheMenuTheMiddleButtonDoesNot) {
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        PillRig rig;
        bool flag_while_open = false;
        QPoint popup_at;
        // Reads the flag and position while the menu is open, then closes the menu so that the
        // press can return.
        NextWindow popup(NextWindow::popup, [&](QWidget* menu) {
            flag_while_open = rig.pill->_menu_open;
            popup_at = menu->pos();
            menu->close();
        });
        // Posted with a zero delay, so the press happens inside the event loop of the wait below,
        // with the watcher already armed.
        QTimer::singleShot(0, [&] { QTest::mousePress(rig.pill.get(), button, {}, QPoint(109, 19)); });
        // For the middle button the full wait matters: a menu that opened by mistake gets 300 ms
        // to appear.
        QTest::qWait(300);
        if (button == Qt::MiddleButton) {
            EXPECT_FALSE(popup.seen());
        } else {
            ASSERT_TRUE(popup.seen());
            EXPECT_TRUE(flag_while_open);
            EXPECT_FALSE(rig.pill->_menu_open);
        }
    }
}

TEST(PillSignals, ErrorsFromOtherThreadsBecomeWarningBoxesWithoutATray) {
    struct Row {
        const char* name;
        bool from_mic;
        std::string expected;
    };
    for (const Row& row :
         {Row{"microphone", true, "Geen werkende microfoon gevonden.\nKies er een via Instellingen."},
          Row{"transcription", false, "Geen internetverbinding"}}) {
        SCOPED_TRACE(row.name);
        PillRig rig;
        // Hidden first, so that a visible pill at the moment of the box proves the error brought
        // it back.
        rig.pill->hide();
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool pill_shown = false;
        // Everything is copied while the box is open, because accepting it ends the box and the
        // checks come later.
        NextWindow box(NextWindow::modal, [&](QWidget* window) {
            auto* message = qobject_cast<QMessageBox*>(window);
            ASSERT_NE(message, nullptr);
            title = message->windowTitle();
            text = message->text();
            icon = message->icon();
            pill_shown = rig.pill->isVisible();
            message->accept();
        });
        std::thread worker([&] {
            const Engine::TextCallback callback = row.from_mic ? EngineTestAccess::on_mic_error(*rig.engine)
                                                               : EngineTestAccess::on_error(*rig.engine);
            ASSERT_TRUE(callback);
            // The two kinds treat their text differently: a microphone error's own text is
            // replaced by a fixed message, a transcription error's text is shown as given.
            callback(row.from_mic ? "device unavailable" : "Geen internetverbinding");
        });
        // The worker is joined before any event is processed, so the callback has to return
        // without waiting for the window's thread. A callback that waited for the box to close
        // would hang here.
        worker.join();
        EXPECT_TRUE(test::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return box.seen();
            },
            3s));
        EXPECT_EQ(title.toStdString(), "Mirla");
        EXPECT_EQ(text.toStdString(), row.expected);
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_TRUE(pill_shown);
    }
}

TEST(PillSignals, AnErrorWhileTheMenuIsOpenIsShownAndTheMenuStillCloses) {
    PillRig rig;
    bool box_seen = false;
    NextWindow menu(NextWindow::popup, [&](QWidget* popup) {
        // Reports the error from another thread while the menu is open. The join returns first;
        // the box can appear once the event loop runs again.
        std::thread([&] { EngineTestAccess::on_error (*rig.engine)("Transcriptie mislukt"); }).join();
        // After 50 ms the box should be the active modal window. It is accepted before the menu is
        // closed, and the guarded pointer covers a menu that has already been deleted.
        QTimer::singleShot(50, [&, menu_window = QPointer<QWidget>(popup)] {
            if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box_seen = message->text() == "Transcriptie mislukt" && rig.pill->_menu_open;
                message->accept();
            }
            if (menu_window) menu_window->close();
        });
    });
    // Returns after the menu has closed, so the results can be read directly below.
    rig.pill->_menu(QPoint(100, 100));
    EXPECT_TRUE(menu.seen());
    EXPECT_TRUE(box_seen);
    EXPECT_FALSE(rig.pill->_menu_open);
}

TEST(PillSignals, ACallbackCopiedJustBeforeThePillWentFindsNoPill) {
    PillRig rig;
    // Stands for an engine thread that took its copy of the callback just before the pill was
    // destroyed.
    const Engine::TextCallback copied = EngineTestAccess::on_error(*rig.engine);
    // The engine lives on without its pill and must no longer hold the callback. The rig's
    // destructor sees the empty pointer and skips its wait.
    rig.pill.reset();
    EXPECT_FALSE(EngineTestAccess::on_error(*rig.engine));
    NextWindow box(NextWindow::modal, [](QWidget* window) { window->close(); });
    std::thread([&] { copied("Transcriptie mislukt"); }).join();
    // Gives a notice that was queued by mistake the time to open a box.
    QTest::qWait(100);
    EXPECT_FALSE(box.seen());
}

TEST(PillSignals, WithATrayNoticesGoToTheTrayNotToABox) {
    PillRig rig;
    rig.give_tray();
    rig.pill->hide();
    NextWindow box(NextWindow::modal, [](QWidget* window) { window->close(); });
    // Emits the signals directly, without going through the engine's callbacks.
    emit rig.pill->transcribe_error("Transcriptie mislukt");
    emit rig.pill->mic_error("device unavailable");
    QTest::qWait(200);
    EXPECT_FALSE(box.seen());
    // The notice goes elsewhere, but the hidden pill is still brought back.
    EXPECT_TRUE(rig.pill->isVisible());
}

// A request needs both a sign-in and normal mode. A failed answer and an empty address both leave
// the box without an address, although the request was made.
TEST(PillEmail, IsFetchedAtConstructionOnlyWhenSignedInOutsideLegacyMode) {
    const test::FakeAnswer found = test::FakeAnswer::json(200, {{"email", "anna@example.nl"}});
    struct Row {
        const char* name;
        Situation situation;
        std::optional<std::string> address;
        std::size_t requests;
    };
    const Row rows[] = {
        {"signed in", {.signed_in = true, .me = found}, "anna@example.nl", 1},
        {"service fails",
         {.signed_in = true, .me = test::FakeAnswer::json(500, {{"error", "x"}})},
         std::nullopt,
         1},
        {"no address in the answer",
         {.signed_in = true, .me = test::FakeAnswer::json(200, {{"email", ""}})},
         std::nullopt,
         1},
        {"signed out", {.signed_in = false, .me = found}, std::nullopt, 0},
        {"legacy", {.legacy_direct = true, .signed_in = true, .me = found}, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PillRig rig(row.situation);
        // Holds at once when no fetch was started, so for those rows it proves nothing about the
        // service.
        EXPECT_TRUE(test::poll_until([&] { return rig.pill->_email->fetches_in_flight() == 0; }, 5s));
        // A fetch that was wrongly started would have reached the service by now.
        if (row.requests == 0) std::this_thread::sleep_for(200ms);
        EXPECT_EQ(rig.service.requests("GET /me").size(), row.requests);
        EXPECT_EQ(rig.pill->_email->address(), row.address);
    }
}

}  // namespace
}  // namespace mirla

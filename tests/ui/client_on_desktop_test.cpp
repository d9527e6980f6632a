#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/client.h"
#include "fakes/fake_service.h"
#include "settings/settings_file.h"
#include "support/child_process.h"
#include "support/temp_home.h"

// After Qt's headers: Xlib's macros (Bool, Status) break them.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace mirla {
namespace {

using namespace std::chrono_literals;

// The screen run_on_xvfb.sh makes, and where the pill must stand on it: bottom centre, 8 pixels up.
constexpr int SCREEN_W = 1280, SCREEN_H = 1024;
const QRect PILL((SCREEN_W - 218) / 2, SCREEN_H - 38 - 8, 218, 38);
const QColor TILE(31, 61, 43);

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// A program started for the test and killed when the test ends.
class Helper {
  public:
    Helper(const QString& program, const QStringList& args, const QStringList& environment = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : environment) e.insert(entry.section('=', 0, 0), entry.section('=', 1));
        process_.setProcessEnvironment(e);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, args);
        process_.waitForStarted(5000);
    }
    ~Helper() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool running() const { return process_.state() == QProcess::Running; }
    std::string output() {
        process_.waitForReadyRead(50);
        text_ += process_.readAll().toStdString();
        return text_;
    }

  private:
    QProcess process_;
    std::string text_;
};

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The bounding shape of the pill's window as the X server holds it, in the window's own coordinates.
struct WindowShape {
    bool found = false;
    bool shaped = false;  // false: the plain rectangle of the window
    std::vector<QRect> rectangles;
    bool contains(QPoint p) const {
        if (!shaped) return QRect(0, 0, PILL.width(), PILL.height()).contains(p);
        for (const QRect& r : rectangles)
            if (r.contains(p)) return true;
        return false;
    }
};

// Looks through the whole window tree for the viewable 218 × 38 window at the pill's place.
Window find_pill_window(Display* display, Window window) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable && a.width == PILL.width() &&
        a.height == PILL.height()) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        if (QPoint(x, y) == PILL.topLeft()) return window;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = find_pill_window(display, children[i]);
    if (children) XFree(children);
    return found;
}

WindowShape pill_shape() {
    WindowShape shape;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return shape;
    if (const Window pill = find_pill_window(display, DefaultRootWindow(display))) {
        shape.found = true;
        int bounding = 0, clip = 0, xb, yb, xc, yc;
        unsigned int wb, hb, wc, hc;
        XShapeQueryExtents(display, pill, &bounding, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc, &hc);
        shape.shaped = bounding != 0;
        int count = 0, ordering = 0;
        if (XRectangle* rects = XShapeGetRectangles(display, pill, ShapeBounding, &count, &ordering)) {
            for (int i = 0; i < count; ++i)
                shape.rectangles.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
            XFree(rects);
        }
    }
    XCloseDisplay(display);
    return shape;
}

// Gives the root window a plain background of `rgb`, as a desktop's wallpaper would.
bool paint_root(unsigned long rgb) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XColor colour{};
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 257);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 257);
    colour.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
    const bool allocated = XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &colour);
    if (allocated) {
        XSetWindowBackground(display, DefaultRootWindow(display), colour.pixel);
        XClearWindow(display, DefaultRootWindow(display));
        XSync(display, False);
    }
    XCloseDisplay(display);
    return allocated;
}

class ClientOnDesktop : public testing::Test {
  protected:
    void SetUp() override {
        shots_ = env("MIRLA_UI_SHOTS");
        ASSERT_FALSE(shots_.empty());
        std::filesystem::create_directories(shots_);
        // The accessibility bus that the first client starts serves every later one, so its socket must
        // not live in a home folder that goes away with its test.
        runtime_ = shots_ + "/../xdg-runtime";
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        compositor_ = std::make_unique<Helper>("xcompmgr", QStringList{});
        tray_ = std::make_unique<Helper>(
            "trayer", QStringList{"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                                  "24", "--SetDockType", "true"});
        ASSERT_TRUE(test::poll_until([] { return run("xdotool", {"search", "--class", "trayer"}); }, 10s));
        pause(500ms);
        background_ = screenshot("background").pixelColor(SCREEN_W / 2, SCREEN_H / 2);
    }

    // Starts the client as on a first start (no settings file) or as on any later one.
    void start_client(bool onboarded = true) {
        if (onboarded) home_.write(".dictation.json", "{\r\n  \"onboarded\": true\r\n}");
        // Legacy direct mode: no sign-in and no keyring; the service answers a dictation slowly, then fails.
        client_ = std::make_unique<Helper>(
            QString::fromStdString(env("MIRLA_CLIENT")), QStringList{},
            QStringList{
                "HOME=" + QString::fromStdString(home_.path().string()),
                "XDG_RUNTIME_DIR=" + QString::fromStdString(runtime_),
                "ALSA_CONFIG_PATH=" + QString::fromStdString(env("MIRLA_ALSA_CONFIG_PATH")),
                "DICTATION_API_KEY=desktop-test",
                // This desktop has no text field: with autohide on, the focus watch would hide the pill.
                "DICTATION_AUTOHIDE=false",
                "DICTATION_SERVER_URL=" + QString::fromStdString(service_.base_url()) + "/transcribe"});
        ASSERT_TRUE(
            test::poll_until([&] { return client_->output().find(STARTUP_LINE) != std::string::npos; }, 20s))
            << client_->output();
        pause(800ms);
    }

    QImage screenshot(const std::string& name) {
        const std::string file = shots_ + "/" + name + ".png";
        EXPECT_TRUE(run("import", {"-window", "root", QString::fromStdString(file)})) << file;
        QImage image(QString::fromStdString(file));
        EXPECT_EQ(image.size(), QSize(SCREEN_W, SCREEN_H)) << file;
        return image.convertToFormat(QImage::Format_RGB32);
    }

    bool is_background(const QImage& image, int x, int y) {
        return near(image.pixelColor(x, y), background_, 3);
    }

    // Whether a menu stands in the square of side 40 around (x, y): light, not the desktop.
    bool menu_at(const QImage& image, int x, int y) {
        int light = 0;
        for (int dy = -20; dy < 20; ++dy)
            for (int dx = -20; dx < 20; ++dx) light += image.pixelColor(x + dx, y + dy).lightness() > 200;
        return light > 800;
    }

    test::TempHome home_;
    std::string shots_, runtime_;
    QColor background_;
    test::FakeService service_;
    std::unique_ptr<Helper> compositor_, tray_, client_;
};

TEST_F(ClientOnDesktop, IdlePillIsTheTileInATransparentWindowAtTheBottomCentre) {
    ASSERT_NO_FATAL_FAILURE(start_client());
    const QImage idle = screenshot("idle");
    const int cy = PILL.center().y();
    // The tile is 30 × 30 in the middle of the window; the rest of the window shows the desktop.
    EXPECT_TRUE(near(idle.pixelColor(PILL.x() + 96, cy), TILE, 4))
        << idle.pixelColor(PILL.x() + 96, cy).name().toStdString();
    EXPECT_TRUE(near(idle.pixelColor(PILL.x() + 109, PILL.y() + 6), TILE, 4));
    for (QPoint p : {QPoint(PILL.x() + 10, cy), QPoint(PILL.x() + 90, cy), QPoint(PILL.x() + 128, cy),
                     QPoint(PILL.right() - 5, cy), QPoint(PILL.x() + 109, PILL.y() + 2),
                     QPoint(PILL.x() + 109, PILL.bottom() - 1)})
        EXPECT_TRUE(is_background(idle, p.x(), p.y())) << p.x() << "," << p.y();
    // The tray icon: the tile in the tray at the top right.
    int tray_tile = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = SCREEN_W - 60; x < SCREEN_W; ++x) tray_tile += near(idle.pixelColor(x, y), TILE, 4);
    EXPECT_GT(tray_tile, 100);
}

// Without a compositing manager a translucent window's clear pixels are black: the pill's window is then
// shaped to the tile and painted opaque, and goes back to translucent once a compositor runs.
TEST_F(ClientOnDesktop, WithoutACompositorThePillIsShapedToTheTileAndBackOnceOneRuns) {
    compositor_.reset();
    // Xvfb's own root is black, the colour a faulty pill shows: a blue one tells the two apart.
    ASSERT_TRUE(paint_root(0x4a6fa5));
    pause(300ms);
    background_ = screenshot("no_compositor_background").pixelColor(SCREEN_W / 2, SCREEN_H / 2);
    ASSERT_TRUE(near(background_, QColor(0x4a6fa5), 2)) << background_.name().toStdString();
    ASSERT_NO_FATAL_FAILURE(start_client());
    const QImage idle = screenshot("no_compositor_idle");
    const int cy = PILL.center().y();
    // Inside the tile's outline, its colour; outside it, including the tile square's own rounded-off
    // corners, the desktop and never black.
    EXPECT_TRUE(near(idle.pixelColor(PILL.x() + 96, cy), TILE, 4))
        << idle.pixelColor(PILL.x() + 96, cy).name().toStdString();
    const QPoint outside[] = {{PILL.x() + 10, cy},           {PILL.x() + 90, cy},
                              {PILL.right() - 5, cy},        {PILL.x() + 109, PILL.y() + 1},
                              {PILL.x() + 94, PILL.y() + 4}, {PILL.x(), PILL.y()},
                              {PILL.right(), PILL.bottom()}};
    for (QPoint p : outside)
        EXPECT_TRUE(is_background(idle, p.x(), p.y()))
            << p.x() << "," << p.y() << " " << idle.pixelColor(p).name().toStdString();

    const WindowShape shaped = pill_shape();
    ASSERT_TRUE(shaped.found) << "no 218 × 38 window at the pill's place";
    EXPECT_TRUE(shaped.shaped);
    for (QPoint inside : {QPoint(109, 19), QPoint(96, 19), QPoint(109, 5)})
        EXPECT_TRUE(shaped.contains(inside)) << inside.x() << "," << inside.y();
    for (QPoint out : {QPoint(10, 19), QPoint(92, 19), QPoint(94, 4), QPoint(0, 0), QPoint(217, 37)})
        EXPECT_FALSE(shaped.contains(out)) << out.x() << "," << out.y();

    // Recording: the shape follows the capsule, 210 × 26 from x 4 to 214 and y 6 to 32.
    ASSERT_TRUE(run("xdotool", {"keydown", "ctrl+shift"}));
    pause(900ms);
    const QImage recording = screenshot("no_compositor_recording");
    const WindowShape capsule = pill_shape();
    ASSERT_TRUE(run("xdotool", {"keyup", "ctrl+shift"}));
    EXPECT_TRUE(near(recording.pixelColor(PILL.x() + 9, cy), TILE, 4))
        << recording.pixelColor(PILL.x() + 9, cy).name().toStdString();
    for (QPoint p : {QPoint(PILL.x() + 1, cy), QPoint(PILL.x() + 5, PILL.y() + 7),
                     QPoint(PILL.right() - 1, cy), QPoint(PILL.x() + 109, PILL.y() + 3)})
        EXPECT_TRUE(is_background(recording, p.x(), p.y()))
            << p.x() << "," << p.y() << " " << recording.pixelColor(p).name().toStdString();
    EXPECT_TRUE(capsule.contains(QPoint(10, 19)) && capsule.contains(QPoint(207, 19)));
    EXPECT_FALSE(capsule.contains(QPoint(2, 19)) || capsule.contains(QPoint(5, 7)));
    ASSERT_TRUE(test::poll_until(
        [] { return pill_shape().contains(QPoint(109, 19)) && !pill_shape().contains(QPoint(10, 19)); }, 5s))
        << "back to the tile after the dictation";

    compositor_ = std::make_unique<Helper>("xcompmgr", QStringList{});
    EXPECT_TRUE(test::poll_until([] { return !pill_shape().shaped; }, 8s)) << "the shape stayed";
    pause(300ms);
    const QImage composited = screenshot("compositor_started_idle");
    background_ = composited.pixelColor(SCREEN_W / 2, SCREEN_H / 2);  // the compositor paints its own root
    EXPECT_TRUE(near(composited.pixelColor(PILL.x() + 96, cy), TILE, 4));
    for (QPoint p : outside) EXPECT_TRUE(is_background(composited, p.x(), p.y())) << p.x() << "," << p.y();
}

TEST_F(ClientOnDesktop, HoldingTheHotkeyShowsTheWaveformAndTheWaitTheSpinner) {
    test::FakeAnswer slow_failure = test::FakeAnswer::json(503, Json::object());
    slow_failure.delay = 2500ms;
    service_.answer("POST /transcribe", slow_failure);
    ASSERT_NO_FATAL_FAILURE(start_client());
    ASSERT_TRUE(run("xdotool", {"keydown", "ctrl+shift"}));
    pause(900ms);
    const QImage recording = screenshot("recording");
    ASSERT_TRUE(run("xdotool", {"keyup", "ctrl+shift"}));
    ASSERT_TRUE(test::poll_until([&] { return !service_.requests("POST /transcribe").empty(); }, 5s));
    pause(600ms);
    const QImage processing = screenshot("processing");

    const int cy = PILL.center().y();
    const auto white_in = [&](const QImage& image, int from, int to) {
        int white = 0;
        for (int y = PILL.y() + 6; y < PILL.bottom() - 6; ++y)
            for (int x = PILL.x() + from; x < PILL.x() + to; ++x)
                white += image.pixelColor(x, y).lightness() > 220;
        return white;
    };
    // The capsule: 210 × 26, tile colour at alpha 245 over the desktop, both times.
    for (const QImage* image : {&recording, &processing}) {
        EXPECT_TRUE(near(image->pixelColor(PILL.x() + 9, cy), TILE, 12))
            << image->pixelColor(PILL.x() + 9, cy).name().toStdString();
        EXPECT_TRUE(near(image->pixelColor(PILL.right() - 9, cy), TILE, 12));
        EXPECT_TRUE(is_background(*image, PILL.x() + 1, cy));
    }
    // Recording: white bars all along. Processing: only the arc around the middle.
    EXPECT_GT(white_in(recording, 20, 60), 30);
    EXPECT_GT(white_in(recording, 20, 194), 150);
    EXPECT_EQ(white_in(processing, 20, 90), 0);
    EXPECT_GT(white_in(processing, 99, 120), 20);

    // The failed dictation is told to the user and the client runs on.
    EXPECT_TRUE(test::poll_until([&] { return client_->output().find("[!!] ") != std::string::npos; }, 10s))
        << client_->output();
    pause(300ms);
    EXPECT_TRUE(client_->running());
}

TEST_F(ClientOnDesktop, AClickOnThePillOrOnTheTrayIconOpensTheMenu) {
    ASSERT_NO_FATAL_FAILURE(start_client());
    const QPoint pill_centre = PILL.center();
    ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(pill_centre.x()),
                                QString::number(pill_centre.y()), "click", "1"}));
    pause(700ms);
    const QImage from_pill = screenshot("menu_from_pill");
    // The menu opens at the cursor and, with no room below, above it.
    EXPECT_TRUE(menu_at(from_pill, pill_centre.x() + 80, pill_centre.y() - 60));
    ASSERT_TRUE(run("xdotool", {"key", "Escape"}));
    pause(400ms);
    EXPECT_FALSE(menu_at(screenshot("menu_closed"), pill_centre.x() + 80, pill_centre.y() - 60));

    // The tray icon: the cluster of tile-coloured pixels at the top right.
    const QImage before = screenshot("tray");
    int sum_x = 0, sum_y = 0, count = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = SCREEN_W - 60; x < SCREEN_W; ++x)
            if (near(before.pixelColor(x, y), TILE, 4)) sum_x += x, sum_y += y, ++count;
    ASSERT_GT(count, 0);
    const QPoint icon(sum_x / count, sum_y / count);
    ASSERT_TRUE(
        run("xdotool", {"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "1"}));
    pause(700ms);
    const QImage from_tray = screenshot("menu_from_tray");
    // Opened at the cursor, below it and to the left as the screen's right edge leaves no room.
    EXPECT_TRUE(menu_at(from_tray, icon.x() - 80, icon.y() + 60));
    ASSERT_TRUE(run("xdotool", {"key", "Escape"}));
}

TEST_F(ClientOnDesktop, AFirstStartShowsTheWelcomeUntilAanDeSlagIsClicked) {
    ASSERT_NO_FATAL_FAILURE(start_client(false));
    const QImage welcome = screenshot("welcome");
    // The blue button "Aan de slag": the cluster of its colour.
    const QColor blue(0x3b, 0x6c, 0xf2);
    long sum_x = 0, sum_y = 0, count = 0;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x)
            if (near(welcome.pixelColor(x, y), blue, 3)) sum_x += x, sum_y += y, ++count;
    ASSERT_GT(count, 500) << "no button in welcome.png";
    // The pill already runs underneath.
    EXPECT_TRUE(near(welcome.pixelColor(PILL.x() + 96, PILL.center().y()), TILE, 4));
    EXPECT_EQ(home_.read(".dictation.json"), "");

    const QPoint button(sum_x / count, sum_y / count);
    ASSERT_TRUE(run("xdotool",
                    {"mousemove", QString::number(button.x()), QString::number(button.y()), "click", "1"}));
    EXPECT_TRUE(test::poll_until(
        [&] { return home_.read(".dictation.json") == "{\r\n  \"onboarded\": true\r\n}"; }, 5s))
        << home_.read(".dictation.json");
    pause(300ms);
    const QImage after = screenshot("welcome_closed");
    EXPECT_FALSE(near(after.pixelColor(button.x(), button.y()), blue, 3));
}

}  // namespace
}  // namespace mirla

// The desktop tests run with a Qt application on the display of run_on_xvfb.sh, as the client does:
// the clipboard belongs to this process's UI thread and is served from its event loop.
#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

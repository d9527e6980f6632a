#include <gtest/gtest.h>

#include <QApplication>

// Widgets need one QApplication for the whole test program, made before any test runs.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

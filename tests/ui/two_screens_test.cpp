/*
 * Checks on exactly two screens that the pill follows the cursor. The rig starts with the cursor
 * on the first screen; after that, one tick per cursor move must place the pill.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "pill_rig.h"

namespace mirla {
namespace {

QPoint bottom_centre(const QScreen& screen) {
    const QRect r = screen.availableGeometry();
    return {r.x() + (r.width() - 218) / 2, r.y() + r.height() - 38 - 8};
}

TEST(PillPlacement, FollowsTheCursorToTheBottomCentreOfItsScreenWithinOneTick) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QCursor::setPos(screens[0]->geometry().center());
    test::PillRig rig;
    EXPECT_EQ(rig.pill->pos(), bottom_centre(*screens[0]));

    // Starts with the other screen, so each step crosses over and a pill that stays put fails.
    for (QScreen* screen : {screens[1], screens[0], screens[1]}) {
        SCOPED_TRACE(screen->name().toStdString());
        QCursor::setPos(screen->geometry().topLeft() + QPoint(5, 5));
        rig.tick();
        EXPECT_EQ(rig.pill->pos(), bottom_centre(*screen));
    }
}

}  // namespace
}  // namespace mirla

#include "ui/caret_blink_limit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStyleHints>

#include "ui/test_app.h"

namespace kelt::ui {
namespace {

int FlashTime() {
    return QGuiApplication::styleHints()->cursorFlashTime();
}

// Carets blink while the user is busy, stand still once he has let the window be, blink
// again at his next key, and get the platform's period back when the limit goes.
TEST(CaretBlinkLimit, BlinksOnlyAfterActivity) {
    test::TestApp();
    QGuiApplication::styleHints()->setCursorFlashTime(1000);
    QLineEdit edit;
    edit.show();
    {
        const CCaretBlinkLimit limit(100);
        EXPECT_EQ(FlashTime(), 1000);
        ASSERT_TRUE(QTest::qWaitFor([] { return FlashTime() == 0; }, 3000));
        QTest::keyClick(&edit, Qt::Key_A);
        EXPECT_EQ(FlashTime(), 1000);
        EXPECT_EQ(edit.text(), QStringLiteral("a"));
        ASSERT_TRUE(QTest::qWaitFor([] { return FlashTime() == 0; }, 3000));
    }
    EXPECT_EQ(FlashTime(), 1000);
}

}  // namespace
}  // namespace kelt::ui

// The table's announcements reach Qt's accessibility layer as events. Qt delivers them only
// while an assistive technology listens, so this program runs on an X display with an
// accessibility bus of its own (tests/support/with_a11y_bus.sh).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QTest>

#include "table/widgets/table_keyboard.h"
#include "table/widgets/table_speech.h"
#include "table_widgets/access_fixture.h"

namespace kelt::table {
namespace {

using namespace testing_access;

// Every control of the table has a name a screen reader can say, and a play is announced.
class AccessibleEvents {
public:
    AccessibleEvents() {
        current_ = this;
        QAccessible::installUpdateHandler(&AccessibleEvents::Record);
    }
    ~AccessibleEvents() {
        QAccessible::installUpdateHandler(nullptr);
        current_ = nullptr;
    }
    struct Seen {
        QObject* object;
        QAccessible::Event type;
    };
    std::vector<Seen> seen;

private:
    static void Record(QAccessibleEvent* event) {
        if (current_ != nullptr) {
            current_->seen.push_back({event->object(), event->type()});
        }
    }
    static inline AccessibleEvents* current_ = nullptr;
};

TEST_F(TableAccessFixture, APlayIsAnnouncedToScreenReaders) {
    QElapsedTimer t;
    t.start();
    while (!QAccessible::isActive() && t.elapsed() < 10000) {
        QTest::qWait(20);
    }
    ASSERT_TRUE(QAccessible::isActive()) << "no accessibility bus: run through with_a11y_bus.sh";

    AccessibleEvents events;
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(requests.plays.size(), 1u);
    const QString said = view->Speech().text();
    EXPECT_TRUE(said.startsWith(QStringLiteral("你 出 "))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("轮到 白虎"))) << said.toStdString();
    EXPECT_EQ(view->accessibleDescription(), said);
    auto sent = [&](QObject* object, QAccessible::Event type) {
        return std::any_of(events.seen.begin(), events.seen.end(),
                           [&](const auto& s) { return s.object == object && s.type == type; });
    };
    EXPECT_TRUE(sent(&view->Speech(), QAccessible::NameChanged));
    EXPECT_TRUE(sent(view, QAccessible::DescriptionChanged));

    // Another player's play is told with his name and what is left in his hand.
    events.seen.clear();
    CardsPlayedNotice n;
    n.chair = 1;
    n.nextChair = 2;
    n.cardsLeft = 9;
    n.cards = {44};
    view->Model().OnCardsPlayed(n);
    EXPECT_EQ(view->Speech().text(), QStringLiteral("白虎 出 黑桃9，剩 9 张。轮到 朱雀 出牌"));
    EXPECT_TRUE(sent(&view->Speech(), QAccessible::NameChanged));
}

}  // namespace
}  // namespace kelt::table

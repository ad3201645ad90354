#include <gtest/gtest.h>

#include <QTest>
#include <QWebEnginePage>

#include "web/advert_html_ctrl.h"

namespace kelt::web {
namespace {

// The navigation hook of the real browser: custom schemes are swallowed and run once, the
// filter cancels what is not listed, and without the filter everything goes through.
TEST(AdvertHtmlCtrl, CatchesSchemesAndFilters) {
    CAdvertHtmlCtrl browser;
    browser.SetFilter(true);
    browser.SetDomainFile("/nonexistent/domain.dat");
    EXPECT_FALSE(browser.BeforeNavigate(QStringLiteral("vrnold://x/y")));
    EXPECT_FALSE(browser.BeforeNavigate(QStringLiteral("VRNNEW:abc")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.ActionsRun() == 2; }, 2000));
    EXPECT_FALSE(browser.BeforeNavigate(QStringLiteral("vrnapp:z")));
    EXPECT_FALSE(browser.BeforeNavigate(QStringLiteral("http://a.b.c/")));
    EXPECT_TRUE(browser.BeforeNavigate(QStringLiteral("javascript:void(0)")));
    browser.SetFilter(false);
    EXPECT_TRUE(browser.BeforeNavigate(QStringLiteral("http://a.b.c/")));
    EXPECT_EQ(browser.ActionsRun(), 2);
}

TEST(AdvertHtmlCtrl, PageNavigationGoesThroughTheHook) {
    CAdvertHtmlCtrl browser;
    browser.SetFilter(true);
    browser.resize(200, 100);
    browser.Navigate(QStringLiteral("http://blocked.example/"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !browser.Cancelled().empty() &&
                   browser.Cancelled().back() == "http://blocked.example/";
        },
        20000));
}

}  // namespace
}  // namespace kelt::web

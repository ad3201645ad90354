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

TEST(AdvertHtmlCtrl, ScriptNavigationToAPlatformSchemeIsCaught) {
    CAdvertHtmlCtrl browser;
    browser.resize(200, 100);
    bool loaded = false;
    QObject::connect(browser.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    browser.setHtml(QStringLiteral("<html><body>advert</body></html>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
    browser.SetFilter(true);
    QVariant answer;
    browser.page()->runJavaScript(QStringLiteral("document.body.innerText"),
                                  [&](const QVariant& v) { answer = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isValid(); }, 20000));
    EXPECT_EQ(answer.toString(), QStringLiteral("advert"));
    browser.page()->runJavaScript(QStringLiteral("location.href = 'vrnold://x/y';"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.ActionsRun() == 1; }, 20000));
    browser.page()->runJavaScript(QStringLiteral("location.href = 'http://elsewhere.example/';"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !browser.Cancelled().empty() &&
                   browser.Cancelled().back() == "http://elsewhere.example/";
        },
        20000));
    EXPECT_EQ(browser.ActionsRun(), 1);
}

}  // namespace
}  // namespace kelt::web

#include <gtest/gtest.h>
#include <httplib.h>

#include <QTest>
#include <QWebEnginePage>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/temp_folder.h"
#include "ui/custom_tab_ctrl.h"
#include "web/advert_html_ctrl.h"
#include "web/advert_view2.h"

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

// A web server on loopback that answers every path with the path itself and remembers what
// it was asked for.
class LoopbackSite {
public:
    LoopbackSite() {
        server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                paths_.push_back(req.path);
            }
            res.set_content("<html><body>" + req.path + "</body></html>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoopbackSite() {
        server_.stop();
        thread_.join();
    }
    int Port() const { return port_; }
    bool WasAskedFor(const std::string& path) {
        std::lock_guard lock(mutex_);
        return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

// Two sites on loopback: the advert's own, listed as "localhost", and another one reached as
// 127.0.0.1, which is not listed. Scripts on the advert page try to leave for the other site
// or for other schemes; the real browser must end up only where the filter lets it.
TEST(AdvertHtmlCtrl, RealBrowserStaysOnListedHosts) {
    LoopbackSite own;
    LoopbackSite other;
    ASSERT_GT(own.Port(), 0);
    ASSERT_GT(other.Port(), 0);
    test::TempFolder folder;
    const webfilter::DomainKey key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(webfilter::WriteAllowedDomains(folder.File("domain.dat"), key, {"localhost"}));

    CAdvertHtmlCtrl browser;
    browser.resize(200, 100);
    browser.SetDomainFile(folder.File("domain.dat"));
    browser.SetDomainKey(key);
    browser.SetFilter(true);
    const auto bodyText = [&] {
        QVariant answer;
        browser.page()->runJavaScript(
            QStringLiteral("document.body ? document.body.innerText : ''"),
            [&](const QVariant& v) { answer = v; });
        return QTest::qWaitFor([&] { return answer.isValid(); }, 20000) ? answer.toString()
                                                                        : QString();
    };
    const QString start = QStringLiteral("http://localhost:%1/advert").arg(own.Port());
    browser.Navigate(start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bodyText() == QStringLiteral("/advert"); }, 20000));

    const std::string otherPort = std::to_string(other.Port());
    struct Case {
        std::string address;
        std::string otherPath;  // what the other site would be asked for
    };
    const Case refused[] = {
        {"http://javascript:x@127.0.0.1:" + otherPort + "/userinfo", "/userinfo"},
        {"http://localhost@127.0.0.1:" + otherPort + "/listed-userinfo", "/listed-userinfo"},
        {"http://127.0.0.1:" + otherPort + "/plain", "/plain"},
        {"http://localhost.127.0.0.1.nip:" + otherPort + "/label", "/label"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.address);
        const std::size_t before = browser.Cancelled().size();
        browser.page()->runJavaScript(
            QStringLiteral("location.href = '%1';").arg(QString::fromStdString(c.address)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return browser.Cancelled().size() > before; }, 20000));
        EXPECT_EQ(bodyText(), QStringLiteral("/advert"));
        EXPECT_FALSE(other.WasAskedFor(c.otherPath));
    }
    // Chromium itself keeps a script from opening these at the top; the hook refuses them too.
    for (const char* address :
         {"data:text/html,x.localhost", "ftp:x.localhost", "file:///etc/passwd"}) {
        EXPECT_FALSE(browser.BeforeNavigate(QUrl(QString::fromLatin1(address)))) << address;
    }

    // The listed name on another port, and an in-page script, go through.
    browser.page()->runJavaScript(
        QStringLiteral("location.href = 'http://localhost:%1/other-port';").arg(other.Port()));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bodyText() == QStringLiteral("/other-port"); }, 20000));
    EXPECT_TRUE(other.WasAskedFor("/other-port"));
}

// The page under the score board is frozen (its scripts stop) and comes back working, with its
// content, when the page's tab is chosen again or the board gives way by itself.
// The skin's tint goes under a page in light text only: the rules page, in dark text, read
// black on the dark ground when it was opened in the pane.
TEST(AdvertView2, TintGoesUnderLightTextOnly) {
    CAdvertView2::Services services;
    services.chairName = [](int) { return std::string(); };
    services.cursorPos = [] { return QPoint(-1000, -1000); };
    services.pageTint = [] { return QColor(16, 32, 48); };
    CAdvertView2 view(AdvertViewConfig{}, std::move(services));
    view.resize(300, 148);
    view.show();
    CAdvertHtmlCtrl* browser = view.Browser();
    ASSERT_NE(browser, nullptr);
    browser->SetFilter(false);  // the pages come as data addresses
    bool loaded = false;
    QObject::connect(browser->page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    const struct {
        const char* html;
        const char* ground;
    } cases[] = {
        {"<html><body style=\"color:#f0e6c8\">advert</body></html>", "rgb(16, 32, 48)"},
        {"<html><body style=\"color:#222\">rules</body></html>", ""},
        {"<html><body>plain</body></html>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        loaded = false;
        browser->setHtml(QString::fromUtf8(c.html));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
        // Asked after the view's own script, which the page runs first.
        QVariant ground;
        browser->page()->runJavaScript(QStringLiteral("document.body.style.backgroundColor"),
                                       [&](const QVariant& v) { ground = v; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ground.isValid(); }, 20000));
        EXPECT_EQ(ground.toString(), QString::fromUtf8(c.ground));
    }
}

TEST(AdvertView2, PageFreezesUnderTheBoardAndWorksAgainWhenShown) {
    CAdvertView2::Services services;
    services.chairName = [](int) { return std::string(); };
    services.cursorPos = [] { return QPoint(-1000, -1000); };
    CAdvertView2 view(AdvertViewConfig{}, std::move(services));
    view.resize(300, 148);
    view.show();
    CAdvertHtmlCtrl* browser = view.Browser();
    ASSERT_NE(browser, nullptr);
    bool loaded = false;
    QObject::connect(browser->page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    browser->SetFilter(false);  // the page comes as a data address
    browser->setHtml(QStringLiteral("<html><body>advert</body></html>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
    browser->SetFilter(true);
    view.OnGameEntered(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->isVisible(); }, 2000));
    EXPECT_FALSE(view.PageFrozen());
    const auto bodyText = [&] {
        QVariant answer;
        browser->page()->runJavaScript(QStringLiteral("document.body.innerText"),
                                       [&](const QVariant& v) { answer = v; });
        return QTest::qWaitFor([&] { return answer.isValid(); }, 20000) ? answer.toString()
                                                                        : QString();
    };

    struct Case {
        const char* name;
        std::function<void()> back;  // what brings the page back
    };
    const Case cases[] = {
        {"page tab chosen", [&] { view.Tabs()->SetCurSel(0); }},
        {"board gives way", [&] { view.OnFallbackTimer(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.Tabs()->SetCurSel(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.ScoreList()->isVisible(); }, 2000));
        EXPECT_FALSE(browser->isVisible());
        EXPECT_TRUE(view.PageFrozen());
        c.back();
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser->isVisible(); }, 2000));
        EXPECT_FALSE(view.PageFrozen());
        EXPECT_EQ(bodyText(), QStringLiteral("advert"));
    }
}

}  // namespace
}  // namespace kelt::web

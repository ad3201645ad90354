/*
 * Follows a notice from its address over HTTP to the text handed to the delegate. The plain tests
 * call the address and decoding functions directly. The frame tests run a CMainFrame whose
 * delegate is the fixture itself: a test fills m_source, starts a download, waits for the job
 * count and reads m_notices. FixedHttpServer lives in the test's own thread, so it answers only
 * while QTest::qWaitFor or QTest::qWait runs the event loop. The last test uses the same fixture
 * for OpenUrl, with a shell script as the opener.
 */
#include "shell/widgets/notice_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/widgets/main_frame.h"
#include "shell/widgets/placeholder_pane.h"
#include "shell/widgets/window_message.h"
#include "ui/test_app.h"

namespace kelt::shell {
namespace {

TEST(NoticeAddress, HttpIsAddedUnlessPresentInAnyCase) {
    // A slash is put between host and path even when the path begins with one, hence the double
    // slash in the expected address.
    EXPECT_EQ(NoticeAddress("notice.host", "/notify/game/7.txt"),
              "http://notice.host//notify/game/7.txt");
    EXPECT_EQ(NoticeAddress("HTTP://h", "p"), "HTTP://h/p");
}

TEST(NoticeBody, MarkerIsComparedWithoutCase) {
    EXPECT_TRUE(IsNoticeBody("<notify>hello"));
    EXPECT_TRUE(IsNoticeBody("<NOTIFY>hello"));
    EXPECT_FALSE(IsNoticeBody("<html>"));
    // Six characters against the marker's eight: a body shorter than the marker has to be refused,
    // not compared past its end.
    EXPECT_FALSE(IsNoticeBody("<notif"));
}

TEST(NoticeBody, ByteOrderMarksAndEncodings) {
    struct Case {
        const char* name;
        // The UTF-16 bodies hold zero bytes, so their length is given; a plain literal would end
        // at the first zero. 20 is the 2-byte mark plus 9 characters of 2 bytes, 18 the mark plus
        // 8.
        QByteArray body;
        bool accepted;
        // The UTF-8 text without its mark; for a refused body the caller's string has to stay
        // empty.
        std::string text;
    } cases[] = {
        {"Utf8Mark", "\xEF\xBB\xBF<notify>今天", true, "<notify>今天"},
        {"Utf16LeMark", QByteArray("\xFF\xFE<\0n\0o\0t\0i\0f\0y\0>\0!\0", 20), true, "<notify>!"},
        {"Utf16BeMark", QByteArray("\xFE\xFF\0<\0N\0O\0T\0I\0F\0Y\0>", 18), true, "<NOTIFY>"},
        {"Gbk", "<notify>\xBD\xF1\xCC\xEC", true, "<notify>今天"},
        {"MarkThenOtherText", "\xEF\xBB\xBF<html>", false, ""},
        {"MarkerNotFirst", " <notify>", false, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(DecodeNoticeBody(c.body, text), c.accepted) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// Answers every request with one fixed body and records the request lines.
class FixedHttpServer {
public:
    explicit FixedHttpServer(QByteArray body) : m_body(std::move(body)) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied until
            // it gives null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The bytes of every connection go into this one buffer, which is never
                    // cleared.
                    m_request += socket->readAll();
                    // Headers can arrive in several reads, so nothing is answered until the blank
                    // line that ends them has been seen.
                    if (!m_request.contains("\r\n\r\n")) {
                        return;
                    }
                    // Content-Length counts bytes, not characters: each Chinese character in these
                    // UTF-8 bodies adds 3.
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                        QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" +
                        m_body);
                    // Qt first sends what is still waiting to be written and closes afterwards, so
                    // the body is not cut off.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one and Host() reads it back; tests running
        // side by side do not collide.
        m_server.listen(QHostAddress::LocalHost);
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.serverPort()); }
    const QByteArray& Request() const { return m_request; }

private:
    QTcpServer m_server;
    QByteArray m_body;
    QByteArray m_request;
};

// Each frame gets the fixture as its delegate, so a frame must not outlive the test body; the
// tests keep theirs in local variables.
class NoticeFrameTest : public ::testing::Test, public IFrameDelegate {
protected:
    void SetUp() override {
        test::TestApp();
        // One folder per test process: ctest runs the cases side by side.
        m_temp = std::filesystem::temp_directory_path() /
                 ("kelt-notice-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_temp);
        qputenv("KELT_TEMP_DIR", QByteArray::fromStdString(m_temp.string() + "/"));
    }
    void TearDown() override {
        // The environment belongs to the whole process; left set, the variable would point later
        // tests at a deleted folder.
        qunsetenv("KELT_TEMP_DIR");
        std::filesystem::remove_all(m_temp);
    }

    bool OnHallWatch() override { return true; }
    void OnPulseTimer() override {}
    void OnCloseTimer() override {}
    void OnWindowMessage(CWindowMessageEvent&) override {}
    void RequestClose() override {}
    void ShowNotice(const std::string& text) override { m_notices.push_back(text); }
    // Read from m_source at the time of the call, so a test steers the next download by changing
    // that field first.
    NoticeSource GetNoticeSource() const override { return m_source; }
    std::string WebRoot() const override { return {}; }

    std::unique_ptr<CMainFrame> MakeFrame(CMainFrame::Options options = {}) {
        auto frame = std::make_unique<CMainFrame>(*this, m_panes, std::move(options));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a frame.
        EXPECT_TRUE(frame->Create());
        return frame;
    }

    CPlaceholderPanes m_panes;
    std::filesystem::path m_temp;
    NoticeSource m_source;
    std::vector<std::string> m_notices;
};

TEST_F(NoticeFrameTest, DownloadedNoticeIsShownAndItsFileDeleted) {
    FixedHttpServer server("<NOTIFY>今天有比赛</notify>");
    // The 12 and the 7 come back in the file name 12_7.txt, and the 7 in the requested path.
    m_source = {server.Host(), 12, 7};
    auto frame = MakeFrame();
    frame->StartNoticeDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->NoticeJobCount() == 1; }, 5000));
    // Matched as a part of the request line, so the extra slash that NoticeAddress puts before
    // /notify does not matter.
    EXPECT_TRUE(server.Request().contains("/notify/game/7.txt HTTP/1.1"))
        << server.Request().toStdString();
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0], "<NOTIFY>今天有比赛</notify>");
    EXPECT_FALSE(std::filesystem::exists(m_temp / "12_7.txt"));
}

TEST_F(NoticeFrameTest, NoticeWithAByteOrderMarkIsShownWithoutIt) {
    // The last hex escape ends at '<', which is no hex digit; a body starting with a letter from a
    // to f would be swallowed by it.
    FixedHttpServer server("\xEF\xBB\xBF<notify>比赛");
    m_source = {server.Host(), 12, 7};
    auto frame = MakeFrame();
    frame->StartNoticeDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->NoticeJobCount() == 1; }, 5000));
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0], "<notify>比赛");
}

TEST_F(NoticeFrameTest, BodyWithoutTheMarkerIsNotShown) {
    FixedHttpServer server("<html>not a notice</html>");
    m_source = {server.Host(), 12, 7};
    auto frame = MakeFrame();
    frame->StartNoticeDownload();
    // A refused body counts as a finished job too, so the check below runs after the decision and
    // not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->NoticeJobCount() == 1; }, 5000));
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(NoticeFrameTest, UnreachableHostShowsNothing) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused quickly.
    m_source = {"127.0.0.1:1", 3, 7};
    auto frame = MakeFrame();
    frame->StartNoticeDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->NoticeJobCount() == 1; }, 5000));
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(NoticeFrameTest, OverlappingDownloadsEachHaveTheirJob) {
    FixedHttpServer server("<notify>x");
    m_source = {server.Host(), 1, 7};
    auto frame = MakeFrame();
    frame->StartNoticeDownload();
    m_source.roomNumber = 2;  // the next download writes its own file
    // The server needs this thread's event loop to answer, so the first download is still open
    // when the second starts.
    frame->StartNoticeDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->NoticeJobCount() == 2; }, 5000));
    // The same notice twice is shown once.
    QTest::qWait(200);
    // The two downloads differ in room number but not in text, and the text alone decides whether
    // a notice is new.
    EXPECT_EQ(m_notices.size(), 1u);
}

// The notice is downloaded again every few minutes and at every table entry: the chat shows
// it again only when it has changed.
TEST_F(NoticeFrameTest, AnUnchangedNoticeIsNotRepostedAChangedOneIs) {
    // One frame serves all the downloads, as a fresh one would have no earlier notice to compare
    // with.
    auto frame = MakeFrame();
    const auto download = [&](const QByteArray& body) {
        FixedHttpServer server(body);
        m_source = {server.Host(), 4, 7};
        const std::size_t jobs = frame->NoticeJobCount();
        frame->StartNoticeDownload();
        // The wait belongs inside the lambda, because the server is gone when it returns. A failed
        // ASSERT leaves only the lambda, and the test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->NoticeJobCount() == jobs + 1; }, 5000));
    };
    download("<notify>【公告】欢迎");
    download("<notify>【公告】欢迎");
    download("<notify>【公告】欢迎");
    ASSERT_EQ(m_notices.size(), 1u);
    download("<notify>【公告】今晚比赛");
    ASSERT_EQ(m_notices.size(), 2u);
    EXPECT_EQ(m_notices[1], "<notify>【公告】今晚比赛");
}

// Links from notices and pages go to the desktop only as http or https addresses, never as
// an option or another scheme; a machine without an opener is told so.
TEST_F(NoticeFrameTest, OnlyWebAddressesReachTheOpener) {
    const std::string log = (m_temp / "opened.txt").string();
    const std::string opener = (m_temp / "opener.sh").string();
    {
        // The inner block closes the file, so the script is complete before anything runs it.
        std::ofstream script(opener);
        // Writes each argument on its own line: an address split into two arguments would show as
        // two lines.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    CMainFrame::Options options;
    options.browserOpener = opener;
    auto frame = MakeFrame(options);
    const auto opened = [&] {
        // Before the script has run there is no log; the result is then an empty string and the
        // wait below goes on.
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    struct Case {
        const char* address;
        const char* handedOver;  // null: refused or kept inside
    } cases[] = {
        {"http://a.b.c/x?y=1", "http://a.b.c/x?y=1"},
        {"  HTTPS://A.B.C/  ", "https://a.b.c/"},
        {"file:///etc/passwd", nullptr},
        {"-x", nullptr},
        {"--help http://a.b.c/", nullptr},
        {"javascript:alert(1)", nullptr},
        {"http:///nohost", nullptr},
        {"vrnold://x/y", nullptr},
        {"a.b.c", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts without a log, so what is found there comes from this case alone.
        std::filesystem::remove(log);
        const int done = frame->BrowserJobsDone();
        frame->OpenUrl(c.address);
        if (c.handedOver == nullptr) {
            EXPECT_EQ(frame->BrowserJobsDone(), done) << c.address;
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->BrowserJobsDone() > done; }, 5000));
        // The log is polled as well, so the job count alone is not taken as proof that the script
        // has written its line.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return opened() == std::string(c.handedOver) + "\n"; }, 5000))
            << c.address << " -> " << opened();
    }
    // Nothing that was refused reached the opener afterwards either.
    QTest::qWait(100);
    // This holds because the refused addresses stand last in the table; an accepted one after them
    // would leave its log behind.
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(frame->BrowserRefusals(), 7);  // the platform's scheme is not a refusal

    CMainFrame::Options none;
    none.browserOpener = std::string();
    auto bare = MakeFrame(none);
    bare->OpenUrl("http://a.b.c/");
    // The job counts as done although nothing was opened; the failure shows only in the text
    // checked next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bare->BrowserJobsDone() == 1; }, 5000));
    EXPECT_TRUE(bare->LastWaitText().contains(QStringLiteral("xdg-open")));
}

}  // namespace
}  // namespace kelt::shell

/*
 * Runs both ends of the hall link over real Unix sockets in a temporary runtime folder. The hall
 * end has no thread of its own: it accepts, reads and calls the listener when a test calls Poll,
 * so each wait for the hall is a loop of short polls. Where a test needs bytes or behaviour that
 * the link classes would not produce, a raw socket stands in for one end. The last test leaves the
 * sockets aside and checks how the shared key is kept in an ini file.
 */
#include "shell/hall_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "net/aes.h"
#include "platform/temp_folder.h"
#include "shell/hall_key.h"

namespace kelt::shell {
namespace {

using test::ScopedEnv;
using test::TempFolder;

constexpr std::int32_t kHallWindow = 4242;
const HallKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Keeps what the hall reports in order of arrival, one list per kind of callback, so that a test
// can poll first and check afterwards.
struct RecordingListener final : IHallLinkListener {
    void OnHallClientHello(int id, const HallHello& h) override { hellos.emplace_back(id, h); }
    void OnHallExitReport(int id, bool wasPlaying, std::span<const std::uint8_t> r) override {
        // The span is copied into a vector because the record is read long after the callback has
        // returned.
        reports.push_back({id, wasPlaying, {r.begin(), r.end()}});
    }
    void OnHallPostedMessage(int id, std::uint32_t m, std::int32_t p1, std::int32_t p2) override {
        messages.push_back({id, m, p1, p2});
    }
    void OnHallClientGone(int id) override { gone.push_back(id); }

    struct Report {
        int id;
        bool wasPlaying;
        std::vector<std::uint8_t> data;
    };
    struct Message {
        int id;
        std::uint32_t message;
        std::int32_t p1, p2;
    };
    std::vector<std::pair<int, HallHello>> hellos;
    std::vector<Report> reports;
    std::vector<Message> messages;
    std::vector<int> gone;
};

// Builds a frame as it goes over the socket: type, then length, each as four bytes with the lowest
// first, then the data. Length 20 becomes 14 00 00 00. The length is a separate argument so that a
// header can claim a size that its data does not have.
std::vector<std::uint8_t> Frame(std::uint32_t type, const std::vector<std::uint8_t>& data,
                                std::uint32_t length) {
    std::vector<std::uint8_t> f;
    for (std::uint32_t v : {type, length}) {
        for (int s = 0; s < 32; s += 8) {
            f.push_back(static_cast<std::uint8_t>(v >> s));
        }
    }
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// The honest form, whose header gives the real size of the data.
std::vector<std::uint8_t> Frame(std::uint32_t type, const std::vector<std::uint8_t>& data) {
    return Frame(type, data, static_cast<std::uint32_t>(data.size()));
}

// Enciphers in place in its own copy and adds no padding, so the input must already be a multiple
// of 16 bytes; the callers pass 32.
std::vector<std::uint8_t> Enciphered(std::vector<std::uint8_t> plain) {
    EXPECT_TRUE(
        net::AesEcbEncrypt(kKey.data(), kKey.size(), plain.data(), plain.data(), plain.size()));
    return plain;
}

// Connects without the checks that CHallLinkClient makes on folder and socket, so refusals seen
// through it come from the system or from the hall. Gives -1 on failure; otherwise the caller must
// close the socket.
int RawConnect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copying one byte less than the array holds keeps the final zero from the cleared struct. A
    // longer path would be cut short.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A hand-made hall end: listens on its own path and takes one client's hello.
class RawHall {
public:
    explicit RawHall(const std::string& path) : path_(path) {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The client refuses a socket file with wider rights, and what bind gives depends on the
        // umask, so the mode is set by hand.
        EXPECT_EQ(chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
    }
    ~RawHall() {
        close(listener_);
        // Closing a Unix socket leaves its file behind, and a later bind to the same path would
        // fail on it.
        unlink(path_.c_str());
    }

    // Connects the client, reads its hello; the hall's socket, or -1.
    int Accept(CHallLinkClient& client, const HallHello& hello) {
        std::string error;
        // Connecting before accept works in one thread because the listen queue completes the
        // connection and the hello waits in the socket's buffer.
        EXPECT_TRUE(client.ConnectPath(path_, kKey, hello, &error)) << error;
        const int hall = accept(listener_, nullptr, nullptr);
        // Sized for exactly one hello frame, so reading it leaves the socket empty and the test
        // starts from a frame boundary. A short read counts as a failure.
        std::uint8_t frame[kHallFrameHeaderSize + kHallHelloSize];
        if (hall < 0 || read(hall, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) {
            ADD_FAILURE() << "no hello";
            return -1;
        }
        // Puts the type back together from its low-byte-first form, the reverse of Frame.
        EXPECT_EQ(frame[0] | frame[1] << 8 | frame[2] << 16 | frame[3] << 24,
                  static_cast<int>(kHallHello));
        return hall;
    }

private:
    std::string path_;
    int listener_ = -1;
};

// Gives each test a listening hall in a folder of its own. The hello fields all hold different
// numbers, so two swapped fields would show up in the checks.
class ShellHallLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running against a hall that is not
        // listening.
        ASSERT_TRUE(server_.Listen(kHallWindow, kKey, &error_)) << error_;
        hello_.clientWindow = 777;
        hello_.userId = 1001;
        hello_.tableNo = 5;
        hello_.chairNo = 2;
    }

    // Runs the hall's side until `done` holds (or two seconds pass).
    bool PumpUntil(const std::function<bool()>& done) {
        // The condition is tested before each poll, so one that already holds costs no wait, and
        // once more after the loop, so the last poll still counts.
        for (int i = 0; i < 200 && !done(); ++i) {
            server_.Poll(listener_, 10);
        }
        return done();
    }

    // Reads the client's side until `count` deliveries arrived (or two seconds pass).
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> ReadClient(
        CHallLinkClient& client, std::size_t count) {
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> got;
        for (int i = 0; i < 200 && got.size() < count; ++i) {
            pollfd p{client.Fd(), POLLIN, 0};
            poll(&p, 1, 10);
            // The hall gets its turn here without waiting, since the client's poll above has
            // already spent up to 10 ms of the round.
            server_.Poll(listener_, 0);
            if (!client.ReadDeliveries([&](std::uint32_t t, std::vector<std::uint8_t>& d) {
                    // The data is moved out of the callback's buffer, which saves a copy of large
                    // deliveries.
                    got.emplace_back(t, std::move(d));
                })) {
                break;
            }
        }
        return got;
    }

    // Connects and then polls the hall until it has reported the hello, because the hall's id for
    // the client is known from that callback. Gives the newest id, or -1 if no hello was ever
    // recorded.
    int ConnectedClient(CHallLinkClient& client) {
        // Counting from the present size lets this work after earlier hellos; otherwise an old one
        // would end the wait at once and its id would be returned.
        const std::size_t before = listener_.hellos.size();
        EXPECT_TRUE(client.Connect(kHallWindow, kKey, hello_, &error_)) << error_;
        EXPECT_TRUE(PumpUntil([&] { return listener_.hellos.size() > before; }));
        return listener_.hellos.empty() ? -1 : listener_.hellos.back().first;
    }

    // The order of these members matters: the folder must exist before the variable is set from
    // it, and the server, declared later, is destroyed while both are still in place.
    TempFolder runtime_;
    ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.Dir()};
    CHallLinkServer server_;
    RecordingListener listener_;
    HallHello hello_;
    std::string error_;
};

TEST_F(ShellHallLinkTest, FolderAndSocketArePrivate) {
    struct stat st {};
    ASSERT_EQ(stat((runtime_.Dir() + "kelt").c_str(), &st), 0);
    // The wide mask also takes in the set-id and sticky bits, so the folder must have exactly 0700
    // and nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // lstat looks at the name itself, so a symbolic link to a socket would not pass for one.
    ASSERT_EQ(lstat(GetHallLinkSocketPath(kHallWindow).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(GetHallLinkSocketPath(kHallWindow), runtime_.Dir() + "kelt/hall-4242.sock");

    // A second hall on the same window number is refused; a stale socket file is replaced.
    CHallLinkServer second;
    EXPECT_FALSE(second.Listen(kHallWindow, kKey));
    server_.Close();
    // Closing the hall must also remove the socket's name from the folder.
    EXPECT_NE(lstat(GetHallLinkSocketPath(kHallWindow).c_str(), &st), 0);
}

TEST_F(ShellHallLinkTest, WiderFolderRightsAreRefusedOnBothEnds) {
    const std::string dir = runtime_.Dir() + "kelt";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    CHallLinkClient client;
    EXPECT_FALSE(client.Connect(kHallWindow, kKey, hello_, &error_));
    EXPECT_NE(error_.find("other users"), std::string::npos) << error_;
    CHallLinkServer other;
    // The next window number has a free path, so the refusal must come from the folder's rights
    // and not from the hall already listening.
    EXPECT_FALSE(other.Listen(kHallWindow + 1, kKey));
    // With the folder private again, the refusal below can come from the socket file alone.
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);

    // A socket file with wider rights is refused by the client.
    ASSERT_EQ(chmod(GetHallLinkSocketPath(kHallWindow).c_str(), 0666), 0);
    EXPECT_FALSE(client.Connect(kHallWindow, kKey, hello_));
}

TEST_F(ShellHallLinkTest, AnotherUserCannotReachTheHall) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const std::string path = GetHallLinkSocketPath(kHallWindow);
    const std::string dir = runtime_.Dir() + "kelt";
    const auto hello = Frame(kHallHello, std::vector<std::uint8_t>(kHallHelloSize, 0));
    // Forks a child that becomes user 65534 and tries to reach the hall. Its exit code tells the
    // parent what happened: 0 as hoped, 1 no connection where one was expected, 2 the hall sent
    // something, 3 the user could not be changed. The child leaves through _exit, so it does not
    // run destructors for the fixture that the parent still uses.
    const auto runAsNobody = [&](bool expectConnect) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The group has to go first: after setuid the process is no longer root and may not
            // change its group.
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(3);
            }
            const int fd = RawConnect(path);
            if (fd < 0) {
                _exit(expectConnect ? 1 : 0);
            }
            // Without this, writing to a socket the hall has already closed would kill the child
            // by signal, and there would be no exit code to read.
            signal(SIGPIPE, SIG_IGN);
            [[maybe_unused]] const ssize_t sent = write(fd, hello.data(), hello.size());
            char c;
            // The hall hangs up on a peer of another user (end of file, or a reset when
            // the hello was still unread).
            _exit(read(fd, &c, 1) <= 0 ? 0 : 2);
        }
        return pid;
    };
    int status = 0;
    // The private folder keeps the other user out.
    pid_t pid = runAsNobody(false);
    // A blocking wait will do here, as the child fails in connect and needs nothing from the hall.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Even with the folder and the socket opened up, the peer credentials keep it out.
    ASSERT_EQ(chmod(runtime_.Dir().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    pid = runAsNobody(true);
    // The child sits in read until the hall hangs up, and the hall acts inside Poll, so the parent
    // polls while it waits. A blocking waitpid would leave both waiting for each other.
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        server_.Poll(listener_, 10);
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(listener_.hellos.empty());
    EXPECT_TRUE(server_.Clients().empty());
}

TEST_F(ShellHallLinkTest, HelloDeliveriesAndMessagesBothWays) {
    CHallLinkClient client;
    const int id = ConnectedClient(client);
    ASSERT_GT(id, 0);
    const HallHello& h = listener_.hellos[0].second;
    EXPECT_EQ(h.clientWindow, 777);
    EXPECT_EQ(h.userId, 1001);
    EXPECT_EQ(h.tableNo, 5);
    EXPECT_EQ(h.chairNo, 2);
    EXPECT_TRUE(client.IsAlive());

    // Deliveries are padded to whole blocks and arrive deciphered, in order.
    std::vector<std::uint8_t> roster(444 + 176 + 320);
    for (std::size_t i = 0; i < roster.size(); ++i) {
        // The values run through all 256 bytes before they repeat, so blocks that are swapped or
        // shifted would not compare equal.
        roster[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Exactly 16 bytes, one whole block, so it must come back with no padding added.
    const std::vector<std::uint8_t> left = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    ASSERT_TRUE(server_.Deliver(id, kHallDeliverRoster, roster));
    ASSERT_TRUE(server_.Deliver(id, kHallDeliverPlayerLeft, left));
    EXPECT_FALSE(server_.Deliver(id, kHallExitReport, left));  // not a delivery type
    // No client has this id, so there is nobody to deliver to.
    EXPECT_FALSE(server_.Deliver(id + 100, kHallDeliverRoster, left));
    const auto got = ReadClient(client, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, kHallDeliverRoster);
    ASSERT_EQ(got[0].second.size(), 944u);  // 940 rounded up to blocks
    EXPECT_TRUE(std::equal(roster.begin(), roster.end(), got[0].second.begin()));
    EXPECT_EQ(got[0].second[943], 0);
    EXPECT_EQ(got[1].first, kHallDeliverPlayerLeft);
    EXPECT_EQ(got[1].second, left);

    std::vector<std::uint8_t> report(kHallExitReportSize);
    report[0] = 9;
    EXPECT_TRUE(client.SendExitReport(true, report));
    // A report of the wrong size is refused at the sending end, and the hall still counts a single
    // report below.
    EXPECT_FALSE(client.SendExitReport(false, std::vector<std::uint8_t>(187)));
    EXPECT_TRUE(client.PostHallMessage(kHallGameStartedMessage, 777, 5));
    EXPECT_TRUE(client.PostHallMessage(kHallShowPlayerMessage, 777, -1001));
    EXPECT_FALSE(client.PostHallMessage(0x9106, 1, 2));
    // Waiting for the messages covers the exit report too: it was sent before them on the same
    // stream, so it arrives first.
    ASSERT_TRUE(PumpUntil([&] { return listener_.messages.size() == 2; }));
    ASSERT_EQ(listener_.reports.size(), 1u);
    EXPECT_TRUE(listener_.reports[0].wasPlaying);
    EXPECT_EQ(listener_.reports[0].data, report);
    EXPECT_EQ(listener_.messages[0].message, kHallGameStartedMessage);
    EXPECT_EQ(listener_.messages[0].p1, 777);
    EXPECT_EQ(listener_.messages[0].p2, 5);
    // The negative value shows that parameters keep their sign on the way.
    EXPECT_EQ(listener_.messages[1].p2, -1001);

    client.Close();
    // The hall notices the closed socket at a later Poll, so the report has to be waited for.
    ASSERT_TRUE(PumpUntil([&] { return !listener_.gone.empty(); }));
    EXPECT_EQ(listener_.gone[0], id);
}

TEST_F(ShellHallLinkTest, HallGoneMeansTheHallWindowNoLongerExists) {
    CHallLinkClient client;
    ASSERT_GT(ConnectedClient(client), 0);
    EXPECT_TRUE(client.IsAlive());
    server_.Close();
    // The client has read nothing since the hall closed, so IsAlive must find out by itself that
    // the other end is gone.
    EXPECT_FALSE(client.IsAlive());
    EXPECT_FALSE(client.PostHallMessage(kHallRelayMessage, 1, 2));
    // A client that comes after the hall has closed finds no socket to connect to, and counts as
    // not alive without ever having been connected.
    CHallLinkClient late;
    EXPECT_FALSE(late.Connect(kHallWindow, kKey, hello_));
    EXPECT_FALSE(late.IsAlive());
}

TEST_F(ShellHallLinkTest, GoneHandlerHearsTheHallGoNotTheOwnersClose) {
    // One way for a link to end: hallDoes acts on the hall's raw socket, clientDoes then lets the
    // client notice it or close by itself, and goneCalls is how often the gone handler must have
    // run.
    struct Case {
        const char* name;
        std::function<void(int hall)> hallDoes;
        std::function<void(CHallLinkClient&)> clientDoes;
        int goneCalls;
    };
    const auto readUntilClosed = [](CHallLinkClient& client) {
        for (int i = 0; i < 200 && client.Fd() >= 0; ++i) {
            pollfd p{client.Fd(), POLLIN, 0};
            poll(&p, 1, 10);
            // Reading is how the client finds the end of the stream; it then drops its socket, Fd
            // turns negative and the loop stops.
            client.ReadDeliveries([](std::uint32_t, std::vector<std::uint8_t>&) {});
        }
    };
    const std::vector<Case> cases = {
        {"hall hangs up", [](int hall) { shutdown(hall, SHUT_RDWR); }, readUntilClosed, 1},
        // Still "alive" to poll, but a send finds nobody reading.
        {"hall stops taking frames", [](int hall) { shutdown(hall, SHUT_RD); },
         [](CHallLinkClient& client) {
             // The failed send must itself close the client and call the handler, since nothing is
             // read in this case.
             EXPECT_FALSE(client.PostHallMessage(kHallRelayMessage, 1, 2));
         },
         1},
        {"owner closes", [](int) {}, [](CHallLinkClient& client) { client.Close(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh hall for each case; its destructor removes the socket file, so the next round
        // can bind the same path.
        RawHall raw(runtime_.Dir() + "kelt/raw.sock");
        CHallLinkClient client;
        int gone = 0;
        client.SetGoneHandler([&] { ++gone; });
        const int hall = raw.Accept(client, hello_);
        ASSERT_GE(hall, 0);
        c.hallDoes(hall);
        c.clientDoes(client);
        EXPECT_EQ(client.Fd(), -1);
        EXPECT_FALSE(client.IsAlive());
        EXPECT_EQ(gone, c.goneCalls);
        client.Close();  // closing again tells nobody
        EXPECT_EQ(gone, c.goneCalls);
        close(hall);
    }
}

TEST_F(ShellHallLinkTest, ClientSkipsWhatItCannotUse) {
    // A hand-made hall end that writes whatever it likes.
    RawHall rawHall(runtime_.Dir() + "kelt/raw.sock");
    CHallLinkClient client;
    const int hall = rawHall.Accept(client, hello_);
    ASSERT_GE(hall, 0);

    // Two whole blocks, as Enciphered adds no padding.
    const std::vector<std::uint8_t> good(32, 0x5A);
    std::vector<std::uint8_t> stream;
    const auto add = [&stream](const std::vector<std::uint8_t>& f) {
        stream.insert(stream.end(), f.begin(), f.end());
    };
    add(Frame(kHallDeliverRoster, std::vector<std::uint8_t>(20, 1)));  // not whole blocks
    add(Frame(99, std::vector<std::uint8_t>(16, 1)));                  // unknown type
    add(Frame(kHallExitReport, std::vector<std::uint8_t>(16, 1)));     // not a delivery
    // The client has to pass over the whole body of this frame. If it dropped just the header, it
    // would take body bytes for the next header and lose the good frames behind it.
    add(Frame(kHallDeliverWatcherArrived,
              std::vector<std::uint8_t>(kHallMaxFrameData + 16, 2)));  // too large: skipped
    add(Frame(kHallDeliverShowPlayer, Enciphered(good)));
    // A delivery with no data at all is still valid and must be handed on.
    add(Frame(kHallDeliverIgnored13, {}));
    // Cut the stream in awkward places, as a socket may.
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min<std::size_t>(at % 3 == 0 ? 5 : 7000, stream.size() - at);
        ASSERT_EQ(write(hall, stream.data() + at, n), static_cast<ssize_t>(n));
        at += n;
    }
    const auto got = ReadClient(client, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, kHallDeliverShowPlayer);
    EXPECT_EQ(got[0].second, good);
    EXPECT_EQ(got[1].first, kHallDeliverIgnored13);
    EXPECT_TRUE(client.IsAlive());

    // A caller that deciphers itself gets the same frames as they were sent.
    const auto sent = Frame(kHallDeliverShowPlayer, Enciphered(good));
    ASSERT_EQ(write(hall, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    std::vector<std::uint8_t> raw;
    for (int i = 0; i < 100 && raw.empty(); ++i) {
        usleep(5000);
        client.ReadEncipheredDeliveries(
            [&](std::uint32_t, std::vector<std::uint8_t>& d) { raw = std::move(d); });
    }
    // The cipher uses no starting value, so enciphering the same bytes again gives the same result
    // and the two can be compared.
    EXPECT_EQ(raw, Enciphered(good));

    // Pure noise does no harm either; the hall hanging up ends the link.
    std::vector<std::uint8_t> noise(5000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // Read as a header, the first eight bytes give type 0x900D8A07 and length 0x9C199613, far
        // more than the 5000 bytes written, so the client is left in the middle of a frame when
        // the hall hangs up.
        noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    ASSERT_EQ(write(hall, noise.data(), noise.size()), static_cast<ssize_t>(noise.size()));
    close(hall);
    for (int i = 0; i < 100 && client.Fd() >= 0; ++i) {
        client.ReadDeliveries([](std::uint32_t, std::vector<std::uint8_t>&) {});
        usleep(10000);
    }
    EXPECT_FALSE(client.IsAlive());
}

TEST_F(ShellHallLinkTest, HallDropsPeersThatSpeakGarbage) {
    const std::string path = GetHallLinkSocketPath(kHallWindow);
    // Sends the bytes on a new raw connection and tells whether the hall answers by closing it.
    const auto hangsUp = [&](const std::vector<std::uint8_t>& bytes) {
        const int fd = RawConnect(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        bool closed = false;
        for (int i = 0; i < 200 && !closed; ++i) {
            server_.Poll(listener_, 10);
            pollfd p{fd, POLLIN, 0};
            char c;
            // The poll without a wait comes first because read would block on an open, silent
            // socket and the hall would get no more turns. A read of 0 bytes is the end of the
            // stream.
            closed = poll(&p, 1, 0) == 1 && read(fd, &c, 1) == 0;
        }
        close(fd);
        return closed;
    };
    // A hello of five numbers, 1, 7, 0, 0 and 0, each with its low byte first.
    std::vector<std::uint8_t> validHello =
        Frame(kHallHello, {1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(hangsUp(std::vector<std::uint8_t>(64, 0xEE)));                     // no hello
    EXPECT_TRUE(hangsUp(Frame(kHallExitReport, std::vector<std::uint8_t>(188))));  // no hello
    // The header claims almost 4 GB while 20 bytes follow. The hall must hang up on the claim and
    // not wait for the rest.
    EXPECT_TRUE(hangsUp(Frame(kHallHello, std::vector<std::uint8_t>(20), 0xFFFFFFF0u)));
    auto tooLarge = validHello;
    // A bare header that claims 1 GB, sent right behind a good hello, so the length limit is
    // tested on a peer already let in.
    const auto big = Frame(kHallRelayMessage, {}, 1u << 30);
    tooLarge.insert(tooLarge.end(), big.begin(), big.end());
    EXPECT_TRUE(hangsUp(tooLarge));
    EXPECT_EQ(listener_.hellos.size(), 1u);  // the last one said hello before its garbage
    // Four peers were dropped but one is reported gone: those that never got a hello through are
    // not announced to the listener.
    EXPECT_EQ(listener_.gone.size(), 1u);
    EXPECT_TRUE(listener_.messages.empty());

    // Wrong sizes of known frames are ignored, the peer stays.
    CHallLinkClient client;
    const int id = ConnectedClient(client);
    const int fd = client.Fd();
    const auto odd = Frame(kHallRelayMessage, {1, 2, 3});
    // Written straight to the client's socket to get a relay frame of 3 bytes onto the link. The
    // hall must skip exactly those bytes, or the good message behind it would be misread.
    ASSERT_EQ(write(fd, odd.data(), odd.size()), static_cast<ssize_t>(odd.size()));
    EXPECT_TRUE(client.PostHallMessage(kHallRelayMessage, 777, 3));
    ASSERT_TRUE(PumpUntil([&] { return !listener_.messages.empty(); }));
    EXPECT_EQ(listener_.messages.size(), 1u);
    EXPECT_EQ(listener_.messages[0].id, id);
    EXPECT_EQ(listener_.messages[0].p2, 3);
}

TEST(ShellHallKeyTest, KeyIsASettingOfThePlatformIni) {
    TempFolder folder;
    const std::string ini = folder.File("gchn.ini");
    HallKey key{};
    EXPECT_FALSE(ReadHallKey(ini, key));
    // Two bytes in place of the sixteen a key needs.
    TempFolder::Write(ini, "[SYSTEM]\nHallKey=0102\n");
    EXPECT_FALSE(ReadHallKey(ini, key));
    // The right length of 32 digits, but the last one is not hexadecimal.
    TempFolder::Write(ini, "[SYSTEM]\nHallKey=000102030405060708090a0b0c0d0e0g\n");
    EXPECT_FALSE(ReadHallKey(ini, key));
    // The file already exists with a broken key, so writing must replace the old value and also
    // narrow the file's rights.
    ASSERT_TRUE(WriteHallKey(ini, kKey));
    ASSERT_TRUE(ReadHallKey(ini, key));
    EXPECT_EQ(key, kKey);
    struct stat st {};
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a secret lives there now

    TempFolder other;
    HallKey made{};
    // The first call finds no file, makes a key and stores it; the second must read that same key
    // back, or two programs sharing the file could not talk to each other.
    ASSERT_TRUE(ReadOrCreateHallKey(other.File("gchn.ini"), made));
    HallKey again{};
    ASSERT_TRUE(ReadOrCreateHallKey(other.File("gchn.ini"), again));
    EXPECT_EQ(made, again);
    EXPECT_NE(made, HallKey{});
}

}  // namespace
}  // namespace kelt::shell

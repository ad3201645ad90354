/*
 * Checks the text form of an invitation link from both sides. Links written by FormatInvitation go
 * straight into ParseInvitation and must give the same fields back, and one link is compared
 * character by character so that its format stays fixed. Hand-written links then show what the
 * parser forgives in a paste and what it refuses. The tests share only the constant fingerprint
 * and can run in any order.
 */
#include "lobby/wire/invitation.h"

#include <gtest/gtest.h>

#include <string>

#include "support/status_assert.h"

namespace kelt::lobby::wire {
namespace {

// 64 lower-case hex digits, the form in which a parsed fingerprint comes back.
const std::string kPin(64, 'a');

TEST(Invitation, ReadsBackWhatItWrites) {
    const std::string otherPin(64, 'b');
    // Room 0 stands for no room: the parser refuses "room=0", so the writer has to leave the
    // parameter out for the first case to read back. The codes hold characters with a meaning in a
    // link: unescaped, "&" would end the value early and "%41" would come back as "A".
    const Invitation cases[] = {
        {"lobby.example.org", 21300, kPin, 0, "", {}},
        {"192.0.2.7", 443, kPin, 3, "", {}},
        {"2001:db8::1", 21300, kPin, 1, "friends & family=1", {}},
        {"h", 1, std::string(64, 'f'), 1 << 30, "%41?#/+", {}},
        // A platform with standby lobbies: each with its own address and certificate.
        {"lobby-a.example.org",
         21300,
         kPin,
         2,
         "",
         {{"lobby-b.example.org", 21301, otherPin}, {"2001:db8::2", 5, kPin}}},
    };
    for (const Invitation& in : cases) {
        const std::string link = FormatInvitation(in);
        const auto parsed = ParseInvitation(link);
        ASSERT_TRUE(test::Ok(parsed)) << link;
        const Invitation& out = *parsed;
        EXPECT_EQ(out.host, in.host) << link;
        EXPECT_EQ(out.port, in.port) << link;
        EXPECT_EQ(out.fingerprint, in.fingerprint) << link;
        EXPECT_EQ(out.roomId, in.roomId) << link;
        EXPECT_EQ(out.code, in.code) << link;
        // Stops the test on a different count, since the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(out.alternates.size(), in.alternates.size()) << link;
        for (size_t i = 0; i < in.alternates.size(); ++i) {
            EXPECT_EQ(out.alternates[i].host, in.alternates[i].host) << link;
            EXPECT_EQ(out.alternates[i].port, in.alternates[i].port) << link;
            EXPECT_EQ(out.alternates[i].fingerprint, in.alternates[i].fingerprint) << link;
        }
    }
    // A round trip would still pass if writer and parser changed together; the literal text
    // catches that.
    EXPECT_EQ(FormatInvitation({"::1", 5, kPin, 2, "x", {}}),
              "kelt://[::1]:5/?fp=" + kPin + "&room=2&code=x");
    // A standby without a port of its own is at the first lobby's.
    const auto standby = ParseInvitation("kelt://a:7/?fp=" + kPin + "&alt=B&altfp=" + otherPin);
    ASSERT_TRUE(test::Ok(standby));
    ASSERT_EQ(standby->alternates.size(), 1u);
    // "alt=B" comes back as "b": a standby's host is lower-cased like the first lobby's.
    EXPECT_EQ(standby->alternates[0].host, "b");
    EXPECT_EQ(standby->alternates[0].port, 7);
}

TEST(Invitation, TakesAPasteAsPeopleMakeIt) {
    // Spaces and a line end around it, upper case, no port, no slash, an unknown parameter.
    const auto parsed =
        ParseInvitation("  KELT://Lobby.Example.ORG?x=1&fp=" + std::string(64, 'A') + "\n");
    ASSERT_TRUE(test::Ok(parsed));
    const Invitation& out = *parsed;
    EXPECT_EQ(out.host, "lobby.example.org");
    // The link names no port, so this is the default one.
    EXPECT_EQ(out.port, 21300);
    EXPECT_EQ(out.fingerprint, kPin);
}

TEST(Invitation, RefusesWhatCannotBeALobby) {
    const std::string fp = "fp=" + kPin;
    // Each link has one defect beside otherwise good parts, so a refusal points to that rule.
    // 65536 is one above the largest port, "%0A" decodes to a line end and "%5B::1" to a bracket
    // never closed. The NUL needs its explicit length: as a plain literal it would append nothing
    // and leave a valid link.
    const std::string cases[] = {
        "",
        "http://lobby:21300/?" + fp,
        "kelt:lobby?" + fp,
        "kelt://lobby:0/?" + fp,
        "kelt://lobby:65536/?" + fp,
        "kelt://lobby:21x/?" + fp,
        "kelt://:21300/?" + fp,
        "kelt://lo_bby:21300/?" + fp,
        "kelt://lobby:21300/",
        "kelt://lobby:21300/?fp=" + std::string(63, 'a'),
        "kelt://lobby:21300/?fp=" + std::string(63, 'a') + "g",
        "kelt://lobby:21300/?" + fp + "&room=0",
        "kelt://lobby:21300/?" + fp + "&room=-1",
        "kelt://lobby:21300/?" + fp + "&code=a%0Ab",
        "kelt://lobby:21300/?" + fp + "&code=" + std::string(129, 'c'),
        "kelt://lobby name/?" + fp,
        "kelt://lobby:21300/?" + fp + std::string("\0", 1),
        // A standby lobby needs an address and its own fingerprint, paired in order.
        "kelt://lobby:21300/?" + fp + "&alt=other:21300",
        "kelt://lobby:21300/?" + fp + "&altfp=" + kPin,
        "kelt://lobby:21300/?" + fp + "&alt=other:21300&altfp=" + std::string(63, 'a'),
        "kelt://lobby:21300/?" + fp + "&alt=oth_er:21300&altfp=" + kPin,
        "kelt://lobby:21300/?" + fp + "&alt=other:0&altfp=" + kPin,
        "kelt://lobby:21300/?" + fp + "&alt=%5B::1&altfp=" + kPin,
    };
    for (const std::string& link : cases) {
        const auto parsed = ParseInvitation(link);
        EXPECT_FALSE(parsed) << link;
        // A refusal must also carry a reason, not just fail.
        EXPECT_FALSE(parsed.Reason().empty()) << link;
    }
}

}  // namespace
}  // namespace kelt::lobby::wire

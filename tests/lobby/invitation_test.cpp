#include "lobby/wire/invitation.h"

#include <gtest/gtest.h>

#include <string>

#include "support/status_assert.h"

namespace kelt::lobby::wire {
namespace {

const std::string kPin(64, 'a');

TEST(Invitation, ReadsBackWhatItWrites) {
    const Invitation cases[] = {
        {"lobby.example.org", 21300, kPin, 0, ""},
        {"192.0.2.7", 443, kPin, 3, ""},
        {"2001:db8::1", 21300, kPin, 1, "friends & family=1"},
        {"h", 1, std::string(64, 'f'), 1 << 30, "%41?#/+"},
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
    }
    EXPECT_EQ(FormatInvitation({"::1", 5, kPin, 2, "x"}),
              "kelt://[::1]:5/?fp=" + kPin + "&room=2&code=x");
}

TEST(Invitation, TakesAPasteAsPeopleMakeIt) {
    // Spaces and a line end around it, upper case, no port, no slash, an unknown parameter.
    const auto parsed =
        ParseInvitation("  KELT://Lobby.Example.ORG?x=1&fp=" + std::string(64, 'A') + "\n");
    ASSERT_TRUE(test::Ok(parsed));
    const Invitation& out = *parsed;
    EXPECT_EQ(out.host, "lobby.example.org");
    EXPECT_EQ(out.port, 21300);
    EXPECT_EQ(out.fingerprint, kPin);
}

TEST(Invitation, RefusesWhatCannotBeALobby) {
    const std::string fp = "fp=" + kPin;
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
    };
    for (const std::string& link : cases) {
        const auto parsed = ParseInvitation(link);
        EXPECT_FALSE(parsed) << link;
        EXPECT_FALSE(parsed.Reason().empty()) << link;
    }
}

}  // namespace
}  // namespace kelt::lobby::wire

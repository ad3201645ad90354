// Bytes from the hall over the hall link: cut into frames, deciphered with the hall key and
// handed to the table session as deliveries. The first byte sets where the stream is split
// between reads; with its low bit set the rest is taken as {type, length, plain data} records
// that the harness frames and enciphers itself, so that the fuzzer reaches the deliveries
// past the cipher. Inputs may be large enough to reach the frame size limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/aes.h"
#include "protocol/card_game_connection.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/table_session.h"
#include "shell/hall_frame_reader.h"
#include "shell/hall_link.h"
#include "shell/hall_link_wire.h"

using namespace kelt;

namespace {

const shell::HallKey kKey = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

struct Fixture {
    protocol::ClientIdentity identity;
    protocol::CRoster roster;
    protocol::CRoundStatus round;
    protocol::SessionResult result;
    protocol::CCardGameConnection connection{identity, roster, round, result};
    protocol::SessionContext context{identity, roster, round, result, connection, {}};
    protocol::Bytes hallKey = protocol::Bytes(kKey.begin(), kKey.end());
    protocol::CTableSession session{context, hallKey};

    Fixture() {
        identity.userId = 1001;
        identity.tableNo = 5;
        identity.chairNo = 2;
    }
};

const std::uint32_t kTypes[] = {shell::kHallDeliverRoster,
                                shell::kHallDeliverWatcherArrived,
                                shell::kHallDeliverPlayerLeft,
                                shell::kHallDeliverShowPlayer,
                                shell::kHallDeliverServerState,
                                shell::kHallDeliverIgnored13,
                                3};

// Records {type selector, length (2 bytes), data...}: each becomes one enciphered frame.
std::vector<std::uint8_t> BuildStream(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> stream;
    std::size_t offset = 0;
    while (size - offset >= 3) {
        const std::uint32_t type = kTypes[data[offset] % (sizeof kTypes / sizeof kTypes[0])];
        std::size_t n = data[offset + 1] | (std::size_t{data[offset + 2]} << 8);
        offset += 3;
        n = std::min(n, size - offset);
        std::vector<std::uint8_t> plain(data + offset, data + offset + n);
        plain.resize((plain.size() + 15) / 16 * 16);
        std::vector<std::uint8_t> sealed(plain.size());
        if (!plain.empty())
            net::AesEcbEncrypt(kKey.data(), kKey.size(), plain.data(), sealed.data(), plain.size());
        const std::vector<std::uint8_t> frame = shell::hall_wire::MakeFrame(type, sealed);
        stream.insert(stream.end(), frame.begin(), frame.end());
        offset += n;
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 20)
        return 0;
    const std::size_t splitEvery = 1 + static_cast<std::size_t>(data[0] >> 1) * 64;
    const std::vector<std::uint8_t> stream = (data[0] & 1) != 0
                                                 ? BuildStream(data + 1, size - 1)
                                                 : std::vector<std::uint8_t>(data + 1, data + size);
    Fixture f;
    shell::CHallFrameReader reader;
    std::vector<shell::CHallFrameReader::Delivery> ready;
    for (std::size_t offset = 0; offset < stream.size(); offset += splitEvery) {
        const std::size_t n = std::min(splitEvery, stream.size() - offset);
        reader.Feed(stream.data() + offset, n, &kKey, true, ready);
        if (reader.Buffered() > shell::kHallMaxFrameData + shell::kHallFrameHeaderSize + splitEvery)
            __builtin_trap();  // a frame too large must never be held
    }
    for (auto& [type, plain] : ready) {
        if (!shell::IsHallDeliveryType(type) || plain.size() > shell::kHallMaxFrameData)
            __builtin_trap();
        f.session.OnHallDeliveryDeciphered(static_cast<std::int32_t>(type), plain);
    }
    return 0;
}

/*
 * Converts the hall's records between fields and bytes, and enciphers or deciphers the bytes under
 * the hall key. A received delivery goes through DecipherHallData first and its plain bytes then
 * to a Decode; the sending side runs Encode, then EncipherHallData. The exit report skips the
 * cipher. Decode stores fields as it reads them, so after a false result the output record may
 * already be changed.
 */
#include "protocol/hall_delivery.h"

#include "net/aes.h"
#include "protocol/codes.h"

namespace kelt::protocol {

namespace {

constexpr std::size_t kHallKeySize = 16;

}  // namespace

bool DecipherHallData(ByteView hallKey, ByteView data, Bytes& plain) {
    plain.clear();
    if (hallKey.size() != kHallKeySize) {
        return false;
    }
    // Rounds down to whole blocks: 37 bytes give 37 - 5 = 32. The zero padding stays in the plain
    // bytes, since no length travels with them.
    const std::size_t whole = data.size() - data.size() % net::Aes::kBlockSize;
    plain.resize(whole);
    if (whole == 0) {
        return true;
    }
    if (!net::AesEcbDecrypt(hallKey.data(), hallKey.size(), data.data(), plain.data(), whole)) {
        plain.clear();
        return false;
    }
    return true;
}

bool EncipherHallData(ByteView hallKey, ByteView plain, Bytes& data) {
    data.clear();
    if (hallKey.size() != kHallKeySize) {
        return false;
    }
    // The hall pads its records with zero bytes to whole blocks.
    const std::size_t padded =
        (plain.size() + net::Aes::kBlockSize - 1) / net::Aes::kBlockSize * net::Aes::kBlockSize;
    // Rounding up turns 20 bytes into 35 / 16 * 16 = 32, while 16 stay 16 without an extra block.
    Bytes in(plain.begin(), plain.end());
    in.resize(padded, 0);
    data.resize(padded);
    if (padded == 0) {
        return true;
    }
    if (!net::AesEcbEncrypt(hallKey.data(), hallKey.size(), in.data(), data.data(), padded)) {
        data.clear();
        return false;
    }
    return true;
}

Bytes HallPlayerLeft::Encode() const {
    ByteWriter w(kSize);
    w.I32(hallWindow).I32(userId).I32(tableNo).I32(chairNo);
    return w.Take();
}

bool HallPlayerLeft::Decode(ByteView data, HallPlayerLeft& out) {
    ByteReader r(data);
    out.hallWindow = r.I32();
    out.userId = r.I32();
    out.tableNo = r.I32();
    out.chairNo = r.I32();
    return r.Ok();
}

Bytes HallServerState::Encode() const {
    ByteWriter w(kSize);
    w.I32(hallWindow).I32(state).I32(userId).I32(tableNo).I32(serverPort);
    w.Text(serverHost.substr(0, kHostWidth - 1), kHostWidth);
    return w.Take();
}

bool HallServerState::Decode(ByteView data, HallServerState& out) {
    ByteReader r(data);
    out.hallWindow = r.I32();
    out.state = r.I32();
    out.userId = r.I32();
    out.tableNo = r.I32();
    out.serverPort = r.I32();
    out.serverHost = r.Text(kHostWidth);
    // An unknown state fails here even when the record is complete.
    return r.Ok() && (out.state == kGone || out.state == kBack);
}

std::int32_t ExitReport::Type() const {
    return wasPlaying != 0 ? kHallExitReportWasPlaying : kHallExitReport;
}

Bytes ExitReport::Encode() const {
    ByteWriter w(kSize);
    w.I32(window).I32(userId).I32(tableNo).I32(chairNo).I32(requiredMajor).I32(watcher);
    w.I32(wasPlaying).I32(gameId).I32(requiredMinor);
    return w.Take();
}

bool ExitReport::Decode(ByteView data, ExitReport& out) {
    ByteReader r(data);
    out.window = r.I32();
    out.userId = r.I32();
    out.tableNo = r.I32();
    out.chairNo = r.I32();
    out.requiredMajor = r.I32();
    out.watcher = r.I32();
    out.wasPlaying = r.I32();
    out.gameId = r.I32();
    out.requiredMinor = r.I32();
    // The nine fields end at byte 36; reading the last integer, at 184, makes Ok() fail for any
    // shorter report.
    r.I32At(kSize - 4);
    return r.Ok();
}

}  // namespace kelt::protocol

/*
 * Checks the message codec from record to bytes and back. Encode wraps a serialised record in an
 * inner compression layer and an outer cipher layer, and Decode takes them off in reverse. Each
 * layer has a 20-byte header, present even when the layer is off, with the flags at offset 0, the
 * input length at 4 and the body length at 16. The tests build or damage these layers by hand to
 * fix the layout, the refusals and the size limits.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>
#include <vector>

#include "net/aes.h"
#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"

namespace kelt::net {
namespace {

const std::vector<uint8_t> kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                   0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

// Data bytes step by 7 from the seed, modulo 256 (1, 8, 15 and so on for seed 1), so a lost or
// shifted byte shows up in a comparison. The negative header field checks that the sign survives.
MessageRecord MakeRecord(size_t dataLength, uint8_t seed = 1) {
    MessageRecord record;
    record.header.SetRequestId(0x1234);
    record.header.SetInt(20, -7);
    record.data.resize(dataLength);
    for (size_t i = 0; i < dataLength; ++i) {
        record.data[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return record;
}

CNxlBuffer Serialised(const MessageRecord& record) {
    CNxlBuffer buffer;
    record.SerialiseTo(buffer);
    return buffer;
}

std::vector<uint8_t> Bytes(const CNxlBuffer& b) {
    return {b.Data(), b.Data() + b.Size()};
}

// The cipher layer's input is the compression layer: 20 header bytes + 28 + data.
class NetCodecCipherSize : public testing::TestWithParam<std::pair<size_t, size_t>> {};

TEST_P(NetCodecCipherSize, PadsToBlocksAndRestoresExactly) {
    const auto [cipherInput, expectedBody] = GetParam();
    // Works back from the wanted cipher input: 63 leaves 15 data bytes, and 48 leaves none, the
    // smallest message there is.
    const MessageRecord record = MakeRecord(cipherInput - 20 - 28);
    const CNxlCodec codec(kKey, 128, NXL_CIPHER_AES, 0);
    CNxlBuffer buffer = Serialised(record);
    ASSERT_TRUE(codec.Encode(buffer));

    const LayerHeader outer(buffer.Data());
    EXPECT_EQ(outer.Flags(), NXL_CIPHER_AES);
    // The header keeps the true length beside the padded one, for example 63 and 64, so the
    // padding can be cut off again.
    EXPECT_EQ(outer.InputLength(), static_cast<int32_t>(cipherInput));
    EXPECT_EQ(outer.BodyLength(), static_cast<int32_t>(expectedBody));
    EXPECT_EQ(outer.GetInt(8), 0);
    EXPECT_EQ(outer.GetInt(12), 0);
    ASSERT_EQ(buffer.Size(), 20 + expectedBody);

    std::vector<uint8_t> plain(expectedBody);
    // Deciphers the body with bare AES, so that Encode is not judged by its own Decode alone.
    ASSERT_TRUE(AesEcbDecrypt(kKey.data(), 16, buffer.Data() + 20, plain.data(), plain.size()));
    for (size_t i = cipherInput; i < expectedBody; ++i) {
        EXPECT_EQ(plain[i], 0) << "padding byte " << i;
    }
    CNxlBuffer expectedInner;
    // With compression off the flags are 0 and both lengths are the size of the serialised record.
    const LayerHeader inner(0, static_cast<int32_t>(record.SerialisedSize()),
                            static_cast<int32_t>(record.SerialisedSize()));
    expectedInner.Append(inner.Bytes(), 20);
    expectedInner.Append(Serialised(record));
    EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + cipherInput),
              Bytes(expectedInner));

    ASSERT_TRUE(codec.Decode(buffer));
    EXPECT_EQ(Bytes(buffer), Bytes(Serialised(record)));
}

// The padding is 16 - n % 16 bytes, so input that already fills its blocks gets a whole block
// more: 64 becomes 80 and 48 becomes 64, while 63 gets one byte and 49 gets fifteen.
INSTANTIATE_TEST_SUITE_P(Net, NetCodecCipherSize,
                         testing::Values(std::pair<size_t, size_t>{63, 64},
                                         std::pair<size_t, size_t>{64, 80},
                                         std::pair<size_t, size_t>{48, 64},
                                         std::pair<size_t, size_t>{49, 64}));

TEST(NetCodec, BothLayersOffWrapsTheMessageInTwoPlainHeaders) {
    const MessageRecord record = MakeRecord(10);
    const CNxlCodec codec({}, 0, 0, 0);
    CNxlBuffer buffer = Serialised(record);
    const auto n = static_cast<int32_t>(buffer.Size());
    ASSERT_TRUE(codec.Encode(buffer));

    CNxlBuffer expected;
    // The outer lengths include the inner header: ten data bytes make n = 38, so the outer layer
    // says 58 and the message takes 78 bytes.
    expected.Append(LayerHeader(0, n + 20, n + 20).Bytes(), 20);
    expected.Append(LayerHeader(0, n, n).Bytes(), 20);
    expected.Append(Serialised(record));
    EXPECT_EQ(Bytes(buffer), Bytes(expected));
    ASSERT_TRUE(codec.Decode(buffer));
    EXPECT_EQ(Bytes(buffer), Bytes(Serialised(record)));
}

TEST(NetCodec, CompressionLeavesTheStreamOpenAndRoundTrips) {
    // Larger than one 32 KiB input chunk and compressible.
    MessageRecord record = MakeRecord(100000);
    for (size_t i = 0; i < record.data.size(); ++i) {
        // The text has eleven characters, so the index never reaches its terminating zero.
        record.data[i] = static_cast<uint8_t>("kelt table "[i % 11]);
    }
    for (int32_t cipher : {0, NXL_CIPHER_AES}) {
        SCOPED_TRACE(cipher);
        const CNxlCodec codec(kKey, 128, cipher, NXL_COMPRESS_ZLIB);
        CNxlBuffer buffer = Serialised(record);
        ASSERT_TRUE(codec.Encode(buffer));
        // The inner layer can be read straight from the buffer only while the cipher is off; its
        // header is at 20 and its body at 40.
        if (cipher == 0) {
            const LayerHeader inner(buffer.Data() + 20);
            EXPECT_EQ(inner.Flags(), NXL_COMPRESS_ZLIB);
            EXPECT_EQ(inner.InputLength(), static_cast<int32_t>(record.SerialisedSize()));
            ASSERT_EQ(buffer.Size(), 40u + static_cast<size_t>(inner.BodyLength()));
            EXPECT_LT(inner.BodyLength(), 5000);
            // Every chunk ends with a sync flush; no final block, no trailer.
            const uint8_t* end = buffer.Data() + buffer.Size() - 4;
            // A sync flush ends with an empty stored block, whose last four bytes are the length 0
            // and its complement.
            EXPECT_EQ(std::vector<uint8_t>(end, end + 4), (std::vector<uint8_t>{0, 0, 0xff, 0xff}));
        }
        ASSERT_TRUE(codec.Decode(buffer));
        EXPECT_EQ(Bytes(buffer), Bytes(Serialised(record)));
    }
}

// Inflates a body with a stream of its own, as a peer that starts every message afresh does.
std::vector<uint8_t> FreshInflate(const uint8_t* body, size_t size, size_t plainSize) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15), Z_OK);
    // One byte more than expected, so that surplus output makes the result too long instead of
    // being cut to the right size.
    std::vector<uint8_t> out(plainSize + 1);
    z.next_in = const_cast<Bytef*>(body);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    // The sender leaves the stream open, so Z_STREAM_END would be wrong here and fails the check
    // too.
    EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
    // avail_out counts the unused room; taking it off leaves just the bytes written.
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

// The codec keeps its zlib streams between messages: each message must still stand alone
// (no history of the one before), and a broken message must not spoil the next.
TEST(NetCodec, KeptStreamsStartEveryMessageAfresh) {
    const CNxlCodec codec({}, 0, 0, NXL_COMPRESS_ZLIB);
    MessageRecord text = MakeRecord(3000);
    for (size_t i = 0; i < text.data.size(); ++i) {
        text.data[i] = static_cast<uint8_t>("play 3 13,26\n"[i % 13]);
    }
    // The first round has no message before it. The later ones send nearly the same text again, so
    // a deflate stream that kept its history would refer back to data a fresh inflater does not
    // have.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CNxlBuffer buffer = Serialised(text);
        ASSERT_TRUE(codec.Encode(buffer));
        ASSERT_GT(buffer.Size(), 40u);
        EXPECT_EQ(FreshInflate(buffer.Data() + 40, buffer.Size() - 40, text.SerialisedSize()),
                  Bytes(Serialised(text)));

        CNxlBuffer broken = buffer;
        // The body starts at 40, so this is its sixth byte, past the two-byte zlib header.
        broken.Data()[45] ^= 0xff;  // inside the deflate body
        broken.Resize(broken.Size() - 4);
        CNxlBuffer ignored;
        // The result does not matter, since zlib need not notice the damage. The call has to stand
        // before Decode, so that the good message is inflated right after the broken one.
        CNxlCodec::Decompress(broken.Data() + 40, broken.Size() - 40, ignored);

        ASSERT_TRUE(codec.Decode(buffer));
        EXPECT_EQ(Bytes(buffer), Bytes(Serialised(text)));
        text.data[static_cast<size_t>(round)] = 'x';  // the next message differs a little
    }
}

TEST(NetCodec, DecodesAPeerBodyThatEndsTheStream) {
    const MessageRecord record = MakeRecord(5000);
    const CNxlBuffer plain = Serialised(record);
    // compressBound is the worst case, so compress2 cannot run out of room.
    std::vector<uint8_t> compressed(compressBound(plain.Size()));
    uLongf compressedLength = compressed.size();
    // compress2 finishes the stream with a final block and a checksum, unlike Encode, and Decode
    // has to accept both forms.
    ASSERT_EQ(compress2(compressed.data(), &compressedLength, plain.Data(), plain.Size(), 9), Z_OK);

    CNxlBuffer buffer;
    const auto n = static_cast<int32_t>(plain.Size());
    const auto c = static_cast<int32_t>(compressedLength);
    buffer.Append(LayerHeader(0, c + 20, c + 20).Bytes(), 20);
    buffer.Append(LayerHeader(NXL_COMPRESS_ZLIB, n, c).Bytes(), 20);
    buffer.Append(compressed.data(), compressedLength);
    const CNxlCodec codec({}, 0, 0, 0);  // the receiver's own flags do not matter
    ASSERT_TRUE(codec.Decode(buffer));
    EXPECT_EQ(Bytes(buffer), Bytes(plain));
}

// Each case breaks one check of Decode.
struct DecodeFault {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; each
    // one changes the encoded message in place.
    void (*apply)(CNxlBuffer& encoded);
};

void SetInt(CNxlBuffer& b, size_t offset, int32_t v) {
    PutLe32(b.Data() + offset, v);
}

// The faults are applied to a record of 40 data bytes. Its cipher input is 20 + 28 + 40 = 88
// bytes, padded to a body of 96, so the whole message has 116 bytes.
const DecodeFault kDecodeFaults[] = {
    {"ShorterThanAHeader", [](CNxlBuffer& b) { b.Resize(19); }},
    {"CipherBodyLengthDiffers", [](CNxlBuffer& b) { SetInt(b, 16, GetLe32(b.Data() + 16) + 16); }},
    {"CipherBodyLengthNegative", [](CNxlBuffer& b) { SetInt(b, 16, -16); }},
    {"CipherInputLongerThanBody", [](CNxlBuffer& b) { SetInt(b, 4, GetLe32(b.Data() + 16) + 1); }},
    {"CipherFlagsWithoutAes", [](CNxlBuffer& b) { SetInt(b, 0, 0x200); }},
    {"CipherBodyNotWholeBlocks",
     [](CNxlBuffer& b) {
         // The length field is corrected to the shortened body, 95, so the two agree and only the
         // rule of whole blocks is broken.
         b.Resize(b.Size() - 1);
         SetInt(b, 16, static_cast<int32_t>(b.Size() - 20));
     }},
    {"CipherBodyTruncated", [](CNxlBuffer& b) { b.Resize(b.Size() - 16); }},
};

TEST(NetCodec, DecodeRejectsEveryBrokenCipherLayer) {
    const CNxlCodec codec(kKey, 128, NXL_CIPHER_AES, 0);
    for (const DecodeFault& fault : kDecodeFaults) {
        SCOPED_TRACE(fault.name);
        // Every fault gets a new message; otherwise an earlier fault could be the reason for the
        // refusal.
        CNxlBuffer buffer = Serialised(MakeRecord(40));
        ASSERT_TRUE(codec.Encode(buffer));
        fault.apply(buffer);
        EXPECT_FALSE(codec.Decode(buffer));
    }
}

TEST(NetCodec, DecodeRejectsBrokenInnerLayersAndRecords) {
    // Built with the cipher off, so each field can be set by hand.
    struct Case {
        const char* name;
        int32_t innerFlags;
        int32_t bodyLengthDelta;
        std::vector<uint8_t> body;
    };
    const CNxlBuffer good = Serialised(MakeRecord(8));
    std::vector<uint8_t> negativeLength = Bytes(good);
    // Offset 24 holds the record's data length, the last four of the 28 bytes in front of the
    // data.
    PutLe32(negativeLength.data() + 24, -1);
    std::vector<uint8_t> lengthPastEnd = Bytes(good);
    // One more than the eight data bytes that are there.
    PutLe32(lengthPastEnd.data() + 24, 9);
    const std::vector<Case> cases = {
        {"CompressionBodyLengthDiffers", NXL_COMPRESS_ZLIB, 1, {0x78, 0x9c, 0x03, 0x00}},
        {"CompressionFlagsWithoutZlib", 0x800, 0, {0x78, 0x9c, 0x03, 0x00}},
        {"NotZlibData", NXL_COMPRESS_ZLIB, 0, {1, 2, 3, 4, 5, 6}},
        {"DecompressesToNothing", NXL_COMPRESS_ZLIB, 0, {0x78, 0x9c, 0x03, 0x00}},
        {"DataLengthNegative", 0, 0, negativeLength},
        {"DataLengthPastTheEnd", 0, 0, lengthPastEnd},
        {"RecordShorterThanItsHeader", 0, 0, {1, 2, 3}},
    };
    const CNxlCodec codec({}, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<int32_t>(c.body.size());
        CNxlBuffer buffer;
        buffer.Append(LayerHeader(0, n + 20, n + 20).Bytes(), 20);
        // The outer header above is right in every case, so a refusal must come from what lies
        // inside it. A delta of 1 makes this header promise one byte more than follows.
        buffer.Append(LayerHeader(c.innerFlags, n, n + c.bodyLengthDelta).Bytes(), 20);
        buffer.Append(c.body.data(), c.body.size());
        MessageRecord record;
        // Uses DecodeMessage because the cases with a bad record pass both layers and can fail
        // only when the record itself is read.
        EXPECT_FALSE(DecodeMessage(buffer.Data(), buffer.Size(), codec, record));
    }
}

TEST(NetCodec, CipherNeedsAKeyOfTheGivenLength) {
    CNxlBuffer buffer = Serialised(MakeRecord(4));
    EXPECT_FALSE(CNxlCodec({}, 128, NXL_CIPHER_AES, 0).Encode(buffer));
    // Encode works on the buffer in place, so each attempt starts from a new one.
    buffer = Serialised(MakeRecord(4));
    // The key has 16 bytes, but 256 bits ask for 32.
    EXPECT_FALSE(CNxlCodec(kKey, 256, NXL_CIPHER_AES, 0).Encode(buffer));

    buffer = Serialised(MakeRecord(4));
    ASSERT_TRUE(CNxlCodec(kKey, 128, NXL_CIPHER_AES, 0).Encode(buffer));
    EXPECT_FALSE(CNxlCodec({}, 0, 0, 0).Decode(buffer));  // enciphered, but no key here
}

TEST(NetCodec, EveryKeyLengthRoundTrips) {
    std::vector<uint8_t> key(32);
    std::iota(key.begin(), key.end(), 1);
    for (int32_t bits : {128, 192, 256}) {
        // The same 32 bytes serve all three sizes: a key longer than the bits ask for is accepted,
        // while one that is too short is refused in the test above.
        const CNxlCodec codec(key, bits, NXL_CIPHER_AES, 0);
        // The bit count also varies the data; as a byte, 256 wraps to seed 0.
        const MessageRecord record = MakeRecord(300, static_cast<uint8_t>(bits));
        CNxlBuffer encoded;
        ASSERT_TRUE(EncodeMessage(record, codec, encoded)) << bits;
        CNxlBuffer layered = Serialised(record);  // the two ways of encoding agree
        ASSERT_TRUE(codec.Encode(layered));
        EXPECT_EQ(Bytes(encoded), Bytes(layered));
        MessageRecord decoded;
        ASSERT_TRUE(DecodeMessage(encoded.Data(), encoded.Size(), codec, decoded)) << bits;
        EXPECT_EQ(decoded, record);
    }
}

// A receiver finds a connection's key among many by its first message; only the key it was
// enciphered with opens it, and broken layers open with no key.
TEST(NetCodec, KeyOpensOnlyWhatItEnciphered) {
    std::vector<uint8_t> otherKey = kKey;
    // A single flipped bit has to be enough to make it another key.
    otherKey[0] ^= 1;
    const CNxlCodec own(kKey, 128, NXL_CIPHER_AES, 0);
    const CNxlCodec other(otherKey, 128, NXL_CIPHER_AES, 0);
    const CNxlCodec plain({}, 0, 0, 0);
    const CNxlCodec compressing(kKey, 128, NXL_CIPHER_AES, NXL_COMPRESS_ZLIB);
    struct Case {
        const char* name;
        // Only a reference, so the codecs must be declared before the table and outlive it.
        const CNxlCodec& sender;
        size_t dataLength;
        size_t cut;  // bytes taken off the end
        bool opens;
    };
    const Case cases[] = {
        {"OwnKeyShort", own, 0, 0, true},
        {"OwnKeyLong", own, 3000, 0, true},
        {"OwnKeyCompressed", compressing, 3000, 0, true},
        {"AnotherKey", other, 100, 0, false},
        {"NoCipherLayer", plain, 100, 0, false},
        {"Truncated", own, 100, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNxlBuffer encoded = Serialised(MakeRecord(c.dataLength));
        ASSERT_TRUE(c.sender.Encode(encoded));
        // The truncated case loses one whole block, from a body of 160 bytes to 144, so it cannot
        // be told by a partial block.
        encoded.Resize(encoded.Size() - c.cut);
        // The codec asked is the same in each case and has compression off, yet it must also open
        // the compressed message: only the key counts.
        EXPECT_EQ(own.KeyOpens(encoded.Data(), encoded.Size()), c.opens);
    }
}

TEST(NetCodec, ARequiredCipherRefusesPlainMessages) {
    CNxlBuffer encoded = Serialised(MakeRecord(40));
    ASSERT_TRUE(CNxlCodec({}, 0, 0, 0).Encode(encoded));
    CNxlCodec receiver(kKey, 128, NXL_CIPHER_AES, 0);
    CNxlBuffer out;
    // A receiver that has a key still accepts a plain message by default. The same bytes are
    // refused below, so the setting alone makes the difference.
    EXPECT_TRUE(receiver.Decode(encoded.Data(), encoded.Size(), out));
    receiver.SetCipherRequired(true);
    EXPECT_FALSE(receiver.Decode(encoded.Data(), encoded.Size(), out));
}

// A few kilobytes that inflate to many megabytes stop at the cap, with no more held than the
// cap and one step of output.
TEST(NetCodec, InflatingStopsAtTheCap) {
    const std::vector<uint8_t> zeros(8 << 20, 0);
    CNxlBuffer bomb;
    ASSERT_TRUE(CNxlCodec::Compress(zeros.data(), zeros.size(), bomb));
    // The compressed input is itself smaller than the lower cap, so only the inflated size can
    // exceed it.
    ASSERT_LT(bomb.Size(), 64u * 1024);
    struct Case {
        const char* name;
        size_t cap;
        bool ok;
    };
    // The first cap equals the plain size exactly: the limit is inclusive.
    const Case cases[] = {{"UnderTheCap", zeros.size(), true}, {"PastTheCap", 64 * 1024, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNxlBuffer out;
        EXPECT_EQ(CNxlCodec::Decompress(bomb.Data(), bomb.Size(), out, c.cap), c.ok);
        // Holds for the refused case too: with a cap of 64 KiB no more than 128 KiB may have been
        // written.
        EXPECT_LE(out.Size(), c.cap + 64 * 1024);
    }
    // Through Decode, with the receiver's limit.
    CNxlBuffer message;
    message.Append(LayerHeader(0, static_cast<int32_t>(bomb.Size()) + 20,
                               static_cast<int32_t>(bomb.Size()) + 20)
                       .Bytes(),
                   20);
    // The stated input length is the true 8 MiB, so the message is well formed and breaks nothing
    // but the receiver's limit.
    message.Append(LayerHeader(NXL_COMPRESS_ZLIB, static_cast<int32_t>(zeros.size()),
                               static_cast<int32_t>(bomb.Size()))
                       .Bytes(),
                   20);
    message.Append(bomb.Data(), bomb.Size());
    CNxlCodec receiver({}, 0, 0, 0);
    receiver.SetMaxPlainSize(64 * 1024);
    CNxlBuffer out;
    EXPECT_FALSE(receiver.Decode(message.Data(), message.Size(), out));
}

}  // namespace
}  // namespace kelt::net

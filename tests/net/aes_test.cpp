/*
 * Checks AES in ECB mode on each engine this machine can run: against known vectors, against
 * libcrypto on random data, and back through decryption. The engine list is made at run time, so
 * the same parameterised tests cover the portable code everywhere and the AES-NI code where the
 * CPU has it. A plain test at the end covers the keys and lengths that must be refused.
 */
#include "net/aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace kelt::net {
namespace {

// Reads two digits per byte, so "2b7e" gives 0x2b, 0x7e; a single digit left at the end is
// ignored.
std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::vector<Aes::Engine> AvailableEngines() {
    std::vector<Aes::Engine> engines{Aes::Engine::Portable};
    if (Aes::CpuHasAesNi()) {
        engines.push_back(Aes::Engine::AesNi);
    }
    return engines;
}

// The result becomes part of the test's name, so it must be unique per engine and free of spaces
// and punctuation.
std::string EngineName(const testing::TestParamInfo<Aes::Engine>& info) {
    return info.param == Aes::Engine::AesNi ? "AesNi" : "Portable";
}

class NetAesEngine : public testing::TestWithParam<Aes::Engine> {};

TEST_P(NetAesEngine, Fips197KnownAnswers) {
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        // Appendix B, then the three examples of Appendix C.
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        const auto key = Hex(v.key);
        const auto plain = Hex(v.plain);
        const auto cipher = Hex(v.cipher);
        Aes aes;
        ASSERT_TRUE(aes.SetKey(key.data(), key.size(), GetParam()));
        // Without this check a silent fall back to the portable code would still pass all the
        // comparisons below.
        EXPECT_EQ(aes.UsesAesNi(), GetParam() == Aes::Engine::AesNi);
        // Several blocks at once, so that the AES-NI path runs its eight-block loop too.
        std::vector<uint8_t> in, expected;
        // Eleven blocks are one round of eight and three left over, so the remainder is covered
        // too. ECB does not chain, so equal plain blocks must give equal cipher blocks.
        for (int i = 0; i < 11; ++i) {
            in.insert(in.end(), plain.begin(), plain.end());
            expected.insert(expected.end(), cipher.begin(), cipher.end());
        }
        std::vector<uint8_t> out(in.size());
        ASSERT_TRUE(aes.EncryptEcb(in.data(), out.data(), in.size()));
        EXPECT_EQ(out, expected);
        // Input and output are the same buffer here: decrypting in place has to work.
        ASSERT_TRUE(aes.DecryptEcb(out.data(), out.data(), out.size()));
        EXPECT_EQ(out, in);
    }
}

TEST_P(NetAesEngine, MatchesLibcryptoOnRandomKeysAndData) {
    // The fixed seed gives the same keys and data on every run, so a failure can be repeated.
    std::mt19937 rng(20240601);
    for (int round = 0; round < 60; ++round) {
        // Cycles through 16, 24 and 32 bytes, twenty rounds each.
        const size_t keyBytes = 16 + 8 * static_cast<size_t>(round % 3);
        // Whole blocks only, from 16 bytes up to 16 * 70 = 1120.
        const size_t length = 16 * (1 + rng() % 70);
        std::vector<uint8_t> key(keyBytes), plain(length);
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        for (auto& b : plain) b = static_cast<uint8_t>(rng());

        const EVP_CIPHER* cipher = keyBytes == 16   ? EVP_aes_128_ecb()
                                   : keyBytes == 24 ? EVP_aes_192_ecb()
                                                    : EVP_aes_256_ecb();
        std::vector<uint8_t> reference(length);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int outLength = 0;
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr), 1);
        // With padding off and whole blocks as input, the one update call yields all the
        // ciphertext and no final call is needed; the check of outLength confirms it.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        ASSERT_EQ(EVP_EncryptUpdate(ctx, reference.data(), &outLength, plain.data(),
                                    static_cast<int>(length)),
                  1);
        EVP_CIPHER_CTX_free(ctx);
        ASSERT_EQ(static_cast<size_t>(outLength), length);

        Aes aes;
        ASSERT_TRUE(aes.SetKey(key.data(), key.size(), GetParam()));
        std::vector<uint8_t> ours(length);
        ASSERT_TRUE(aes.EncryptEcb(plain.data(), ours.data(), length));
        ASSERT_EQ(ours, reference) << "key bytes " << keyBytes << ", length " << length;
        // Starts from libcrypto's ciphertext rather than our own, so decryption is tested
        // independently of our encryption.
        ASSERT_TRUE(aes.DecryptEcb(reference.data(), ours.data(), length));
        ASSERT_EQ(ours, plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Net, NetAesEngine, testing::ValuesIn(AvailableEngines()), EngineName);

TEST(NetAes, RejectsBadKeysAndPartialBlocks) {
    const uint8_t key[32] = {};
    uint8_t block[32] = {};
    Aes aes;
    // Zero and the neighbours of valid lengths. The array holds 32 bytes, so 33 has to be refused
    // by the length, before the key is read.
    for (size_t keyBytes : {0u, 15u, 17u, 33u}) {
        EXPECT_FALSE(aes.SetKey(key, keyBytes)) << keyBytes;
    }
    EXPECT_FALSE(aes.EncryptEcb(block, block, 16));  // no key
    ASSERT_TRUE(aes.SetKey(key, 16));
    EXPECT_FALSE(aes.EncryptEcb(block, block, 17));
    EXPECT_FALSE(aes.DecryptEcb(block, block, 8));
    // Two blocks enciphered and deciphered in place with one key must cancel out, which the last
    // line compares.
    EXPECT_TRUE(AesEcbEncrypt(key, 16, block, block, 32));
    EXPECT_TRUE(AesEcbDecrypt(key, 16, block, block, 32));
    EXPECT_EQ(std::vector<uint8_t>(block, block + 32), std::vector<uint8_t>(32, 0));
}

}  // namespace
}  // namespace kelt::net

/*
 * Encrypts and decrypts whole blocks with AES in ECB mode, through the CPU's AES instructions or
 * through lookup tables. Aes::SetKey expands the key into one schedule per direction, each kept as
 * words for the portable code and as bytes for the AES-NI code, and picks the engine. EncryptEcb
 * and DecryptEcb then only read that state, so SetKey must have succeeded first; rounds_ == 0
 * marks an object without a key. Padding and chaining are left to the caller. AesEcbEncrypt and
 * AesEcbDecrypt do all this for a single call with a temporary object.
 */
#include "net/aes.h"

#include <cstring>

#include "net/aes_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define KELT_AES_X86 1
#endif

namespace kelt::net {

using namespace aes_detail;

namespace {

inline uint32_t LoadBe(const uint8_t* p) {
    return Word(p[0], p[1], p[2], p[3]);
}

inline void StoreBe(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

inline uint32_t SubWord(uint32_t w) {
    return Word(kSbox[w >> 24], kSbox[(w >> 16) & 0xff], kSbox[(w >> 8) & 0xff], kSbox[w & 0xff]);
}

// InvMixColumns of one word, through the decryption tables (they include InvSubBytes, which
// the forward S-box undoes).
inline uint32_t InvMixColumn(uint32_t w) {
    return kTd0[kSbox[w >> 24]] ^ kTd1[kSbox[(w >> 16) & 0xff]] ^ kTd2[kSbox[(w >> 8) & 0xff]] ^
           kTd3[kSbox[w & 0xff]];
}

// Each s is one column of the state. A table lookup does SubBytes and MixColumns for one byte at
// once, and taking the four bytes of a new column from four different old columns does ShiftRows.
// rk must hold 4 * (rounds + 1) words: with 10 rounds the loop uses words 4 to 39 and the last
// round 40 to 43. The input is read in full before anything is stored, so in and out may be the
// same block.
void EncryptBlockPortable(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    uint32_t s0 = LoadBe(in) ^ rk[0];
    uint32_t s1 = LoadBe(in + 4) ^ rk[1];
    uint32_t s2 = LoadBe(in + 8) ^ rk[2];
    uint32_t s3 = LoadBe(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        const uint32_t t0 = kTe0[s0 >> 24] ^ kTe1[(s1 >> 16) & 0xff] ^ kTe2[(s2 >> 8) & 0xff] ^
                            kTe3[s3 & 0xff] ^ rk[0];
        const uint32_t t1 = kTe0[s1 >> 24] ^ kTe1[(s2 >> 16) & 0xff] ^ kTe2[(s3 >> 8) & 0xff] ^
                            kTe3[s0 & 0xff] ^ rk[1];
        const uint32_t t2 = kTe0[s2 >> 24] ^ kTe1[(s3 >> 16) & 0xff] ^ kTe2[(s0 >> 8) & 0xff] ^
                            kTe3[s1 & 0xff] ^ rk[2];
        const uint32_t t3 = kTe0[s3 >> 24] ^ kTe1[(s0 >> 16) & 0xff] ^ kTe2[(s1 >> 8) & 0xff] ^
                            kTe3[s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, hence the plain S-box instead of the tables.
    StoreBe(out, Word(kSbox[s0 >> 24], kSbox[(s1 >> 16) & 0xff], kSbox[(s2 >> 8) & 0xff],
                      kSbox[s3 & 0xff]) ^
                     rk[0]);
    StoreBe(out + 4, Word(kSbox[s1 >> 24], kSbox[(s2 >> 16) & 0xff], kSbox[(s3 >> 8) & 0xff],
                          kSbox[s0 & 0xff]) ^
                         rk[1]);
    StoreBe(out + 8, Word(kSbox[s2 >> 24], kSbox[(s3 >> 16) & 0xff], kSbox[(s0 >> 8) & 0xff],
                          kSbox[s1 & 0xff]) ^
                         rk[2]);
    StoreBe(out + 12, Word(kSbox[s3 >> 24], kSbox[(s0 >> 16) & 0xff], kSbox[(s1 >> 8) & 0xff],
                           kSbox[s2 & 0xff]) ^
                          rk[3]);
}

// Same shape as encryption, with the inverse tables and the rows shifted the other way: t0 draws
// on s0, s3, s2, s1 instead of s0, s1, s2, s3. The tables apply InvMixColumns before the round key
// is added, so rk has to be decWords_, whose middle keys went through it as well; the encryption
// schedule merely reversed would give wrong output.
void DecryptBlockPortable(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    uint32_t s0 = LoadBe(in) ^ rk[0];
    uint32_t s1 = LoadBe(in + 4) ^ rk[1];
    uint32_t s2 = LoadBe(in + 8) ^ rk[2];
    uint32_t s3 = LoadBe(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        const uint32_t t0 = kTd0[s0 >> 24] ^ kTd1[(s3 >> 16) & 0xff] ^ kTd2[(s2 >> 8) & 0xff] ^
                            kTd3[s1 & 0xff] ^ rk[0];
        const uint32_t t1 = kTd0[s1 >> 24] ^ kTd1[(s0 >> 16) & 0xff] ^ kTd2[(s3 >> 8) & 0xff] ^
                            kTd3[s2 & 0xff] ^ rk[1];
        const uint32_t t2 = kTd0[s2 >> 24] ^ kTd1[(s1 >> 16) & 0xff] ^ kTd2[(s0 >> 8) & 0xff] ^
                            kTd3[s3 & 0xff] ^ rk[2];
        const uint32_t t3 = kTd0[s3 >> 24] ^ kTd1[(s2 >> 16) & 0xff] ^ kTd2[(s1 >> 8) & 0xff] ^
                            kTd3[s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    StoreBe(out, Word(kInvSbox[s0 >> 24], kInvSbox[(s3 >> 16) & 0xff], kInvSbox[(s2 >> 8) & 0xff],
                      kInvSbox[s1 & 0xff]) ^
                     rk[0]);
    StoreBe(out + 4, Word(kInvSbox[s1 >> 24], kInvSbox[(s0 >> 16) & 0xff],
                          kInvSbox[(s3 >> 8) & 0xff], kInvSbox[s2 & 0xff]) ^
                         rk[1]);
    StoreBe(out + 8, Word(kInvSbox[s2 >> 24], kInvSbox[(s1 >> 16) & 0xff],
                          kInvSbox[(s0 >> 8) & 0xff], kInvSbox[s3 & 0xff]) ^
                         rk[2]);
    StoreBe(out + 12, Word(kInvSbox[s3 >> 24], kInvSbox[(s2 >> 16) & 0xff],
                           kInvSbox[(s1 >> 8) & 0xff], kInvSbox[s0 & 0xff]) ^
                          rk[3]);
}

#ifdef KELT_AES_X86

// Eight blocks in flight keep the AES unit's pipeline full. The round count is a constant of
// each instance, so the rounds unroll and the round keys are read as operands.
template <int rounds, bool decrypt>
__attribute__((target("aes,sse2"))) void EcbAesNiRounds(const uint8_t* keys, const uint8_t* in,
                                                        uint8_t* out, size_t blocks) {
    __m128i k[15];
    for (int r = 0; r <= rounds; ++r) {
        // This load needs keys on a 16-byte boundary and faults otherwise; in and out use
        // unaligned loads and stores and may lie anywhere.
        k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(keys + 16 * r));
    }
    auto load = [&](size_t i) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k[0]);
    };
    size_t i = 0;
    // 19 blocks make two passes here and leave 3 for the single-block loop below. All eight blocks
    // are loaded before the first is stored, which keeps in == out working.
    for (; i + 8 <= blocks; i += 8) {
        __m128i b0 = load(i), b1 = load(i + 1), b2 = load(i + 2), b3 = load(i + 3);
        __m128i b4 = load(i + 4), b5 = load(i + 5), b6 = load(i + 6), b7 = load(i + 7);
        if (decrypt) {
            for (int r = 1; r < rounds; ++r) {
                b0 = _mm_aesdec_si128(b0, k[r]);
                b1 = _mm_aesdec_si128(b1, k[r]);
                b2 = _mm_aesdec_si128(b2, k[r]);
                b3 = _mm_aesdec_si128(b3, k[r]);
                b4 = _mm_aesdec_si128(b4, k[r]);
                b5 = _mm_aesdec_si128(b5, k[r]);
                b6 = _mm_aesdec_si128(b6, k[r]);
                b7 = _mm_aesdec_si128(b7, k[r]);
            }
            b0 = _mm_aesdeclast_si128(b0, k[rounds]);
            b1 = _mm_aesdeclast_si128(b1, k[rounds]);
            b2 = _mm_aesdeclast_si128(b2, k[rounds]);
            b3 = _mm_aesdeclast_si128(b3, k[rounds]);
            b4 = _mm_aesdeclast_si128(b4, k[rounds]);
            b5 = _mm_aesdeclast_si128(b5, k[rounds]);
            b6 = _mm_aesdeclast_si128(b6, k[rounds]);
            b7 = _mm_aesdeclast_si128(b7, k[rounds]);
        } else {
            for (int r = 1; r < rounds; ++r) {
                b0 = _mm_aesenc_si128(b0, k[r]);
                b1 = _mm_aesenc_si128(b1, k[r]);
                b2 = _mm_aesenc_si128(b2, k[r]);
                b3 = _mm_aesenc_si128(b3, k[r]);
                b4 = _mm_aesenc_si128(b4, k[r]);
                b5 = _mm_aesenc_si128(b5, k[r]);
                b6 = _mm_aesenc_si128(b6, k[r]);
                b7 = _mm_aesenc_si128(b7, k[r]);
            }
            b0 = _mm_aesenclast_si128(b0, k[rounds]);
            b1 = _mm_aesenclast_si128(b1, k[rounds]);
            b2 = _mm_aesenclast_si128(b2, k[rounds]);
            b3 = _mm_aesenclast_si128(b3, k[rounds]);
            b4 = _mm_aesenclast_si128(b4, k[rounds]);
            b5 = _mm_aesenclast_si128(b5, k[rounds]);
            b6 = _mm_aesenclast_si128(b6, k[rounds]);
            b7 = _mm_aesenclast_si128(b7, k[rounds]);
        }
        auto* o = reinterpret_cast<__m128i*>(out + 16 * i);
        _mm_storeu_si128(o, b0);
        _mm_storeu_si128(o + 1, b1);
        _mm_storeu_si128(o + 2, b2);
        _mm_storeu_si128(o + 3, b3);
        _mm_storeu_si128(o + 4, b4);
        _mm_storeu_si128(o + 5, b5);
        _mm_storeu_si128(o + 6, b6);
        _mm_storeu_si128(o + 7, b7);
    }
    for (; i < blocks; ++i) {
        __m128i b = load(i);
        for (int r = 1; r < rounds; ++r) {
            b = decrypt ? _mm_aesdec_si128(b, k[r]) : _mm_aesenc_si128(b, k[r]);
        }
        b = decrypt ? _mm_aesdeclast_si128(b, k[rounds]) : _mm_aesenclast_si128(b, k[rounds]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), b);
    }
}

// Turns the run-time round count into a template constant. Anything but 10 and 12 runs as 14,
// which holds because SetKey stores no other count and the callers turn away 0.
template <bool decrypt>
void EcbAesNiFor(const uint8_t* keys, int rounds, const uint8_t* in, uint8_t* out, size_t blocks) {
    if (rounds == 10) {
        EcbAesNiRounds<10, decrypt>(keys, in, out, blocks);
    } else if (rounds == 12) {
        EcbAesNiRounds<12, decrypt>(keys, in, out, blocks);
    } else {
        EcbAesNiRounds<14, decrypt>(keys, in, out, blocks);
    }
}

void EcbAesNi(const uint8_t* keys, int rounds, bool decrypt, const uint8_t* in, uint8_t* out,
              size_t blocks) {
    if (decrypt) {
        EcbAesNiFor<true>(keys, rounds, in, out, blocks);
    } else {
        EcbAesNiFor<false>(keys, rounds, in, out, blocks);
    }
}

#endif

}  // namespace

bool Aes::CpuHasAesNi() {
#ifdef KELT_AES_X86
    // Asked once: cpuid is slow, under a hypervisor very slow, and a key is set per message.
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_AES) != 0;
    }();
    return has;
#else
    return false;
#endif
}

Aes::~Aes() {
    Wipe();
}

// explicit_bzero is used because a plain memset of an object about to die may be optimised away.
// With rounds_ at 0 both ECB methods refuse to work until the next successful SetKey.
void Aes::Wipe() {
    explicit_bzero(encWords_.data(), sizeof encWords_);
    explicit_bzero(decWords_.data(), sizeof decWords_);
    explicit_bzero(encBytes_.data(), sizeof encBytes_);
    explicit_bzero(decBytes_.data(), sizeof decBytes_);
    rounds_ = 0;
    useAesNi_ = false;
}

// Wiping first means that a refused key leaves the object without any key, not with the previous
// one. Asking for Engine::AesNi on a CPU without it fails rather than falling back to the tables.
bool Aes::SetKey(const uint8_t* key, size_t keyBytes, Engine engine) {
    Wipe();
    if (key == nullptr || (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)) {
        return false;
    }
    const bool haveAesNi = CpuHasAesNi();
    if (engine == Engine::AesNi && !haveAesNi) {
        return false;
    }
    // A 16-byte key gives nk = 4, 10 rounds and 44 words; 24 bytes give 6, 12 and 52; 32 bytes
    // give 8, 14 and 60.
    const int nk = static_cast<int>(keyBytes / 4);
    const int rounds = nk + 6;
    const int words = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i) {
        encWords_[i] = LoadBe(key + 4 * i);
    }
    uint8_t rcon = 1;
    for (int i = nk; i < words; ++i) {
        uint32_t t = encWords_[i - 1];
        if (i % nk == 0) {
            // Rotating right by 24 is rotating left by 8: 0x01020304 becomes 0x02030401. The round
            // constant goes into the top byte and is doubled in GF(2^8) for the next use.
            t = SubWord(Rotr(t, 24)) ^ (static_cast<uint32_t>(rcon) << 24);
            rcon = Xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys (nk = 8) take this extra substitution, at i = 12, 20, 28 and so
            // on.
            t = SubWord(t);
        }
        encWords_[i] = encWords_[i - nk] ^ t;
    }
    // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on the middle ones.
    for (int r = 0; r <= rounds; ++r) {
        for (int j = 0; j < 4; ++j) {
            // With 10 rounds, r = 0 takes words 40 to 43 and r = 10 takes words 0 to 3. Those two
            // keys stay unchanged, as they are added outside the rounds that run InvMixColumns.
            const uint32_t w = encWords_[4 * (rounds - r) + j];
            decWords_[4 * r + j] = (r == 0 || r == rounds) ? w : InvMixColumn(w);
        }
    }
    // Both byte schedules are filled whichever engine is chosen; the AES-NI code loads round keys
    // as bytes in memory order.
    for (int i = 0; i < words; ++i) {
        StoreBe(encBytes_.data() + 4 * i, encWords_[i]);
        StoreBe(decBytes_.data() + 4 * i, decWords_[i]);
    }
    rounds_ = rounds;
    useAesNi_ = haveAesNi && engine != Engine::Portable;
    return true;
}

bool Aes::EncryptEcb(const uint8_t* in, uint8_t* out, size_t length) const {
    // A length of 0 passes with a key set and writes nothing; a partial block is refused before
    // any output.
    if (rounds_ == 0 || length % kBlockSize != 0) {
        return false;
    }
#ifdef KELT_AES_X86
    if (useAesNi_) {
        EcbAesNi(encBytes_.data(), rounds_, false, in, out, length / kBlockSize);
        return true;
    }
#endif
    for (size_t i = 0; i < length; i += kBlockSize) {
        EncryptBlockPortable(encWords_.data(), rounds_, in + i, out + i);
    }
    return true;
}

bool Aes::DecryptEcb(const uint8_t* in, uint8_t* out, size_t length) const {
    if (rounds_ == 0 || length % kBlockSize != 0) {
        return false;
    }
#ifdef KELT_AES_X86
    if (useAesNi_) {
        EcbAesNi(decBytes_.data(), rounds_, true, in, out, length / kBlockSize);
        return true;
    }
#endif
    for (size_t i = 0; i < length; i += kBlockSize) {
        DecryptBlockPortable(decWords_.data(), rounds_, in + i, out + i);
    }
    return true;
}

bool AesEcbEncrypt(const uint8_t* key, size_t keyBytes, const uint8_t* in, uint8_t* out,
                   size_t length) {
    Aes aes;
    // A refused key stops at && and leaves out untouched. The destructor wipes the schedule on
    // return.
    return aes.SetKey(key, keyBytes) && aes.EncryptEcb(in, out, length);
}

bool AesEcbDecrypt(const uint8_t* key, size_t keyBytes, const uint8_t* in, uint8_t* out,
                   size_t length) {
    Aes aes;
    return aes.SetKey(key, keyBytes) && aes.DecryptEcb(in, out, length);
}

}  // namespace kelt::net

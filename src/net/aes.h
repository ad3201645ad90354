#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelt::net {

// AES (128-, 192- and 256-bit keys) on whole 16-byte blocks, each block on its own (ECB).
// The AES-NI version is chosen at run time when the processor has it; the portable
// table-driven version is used otherwise. The object holds expanded key material: it is
// wiped on destruction and never printed.
class Aes {
public:
    static constexpr size_t kBlockSize = 16;

    enum class Engine { Auto, Portable, AesNi };

    Aes() = default;
    ~Aes();
    Aes(const Aes&) = delete;
    Aes& operator=(const Aes&) = delete;

    // keyBytes is 16, 24 or 32. Engine::AesNi fails where the processor lacks it.
    bool SetKey(const uint8_t* key, size_t keyBytes, Engine engine = Engine::Auto);
    bool HasKey() const { return rounds_ != 0; }
    bool UsesAesNi() const { return useAesNi_; }

    // length must be a multiple of 16 (false otherwise, or without a key). in may equal out.
    bool EncryptEcb(const uint8_t* in, uint8_t* out, size_t length) const;
    bool DecryptEcb(const uint8_t* in, uint8_t* out, size_t length) const;

    static bool CpuHasAesNi();

private:
    void Wipe();

    // Round keys as words (portable engine) and as bytes in FIPS-197 order (AES-NI); the
    // decryption keys are those of the equivalent inverse cipher.
    std::array<uint32_t, 60> encWords_{};
    std::array<uint32_t, 60> decWords_{};
    alignas(16) std::array<uint8_t, 240> encBytes_{};
    alignas(16) std::array<uint8_t, 240> decBytes_{};
    int rounds_ = 0;
    bool useAesNi_ = false;
};

// One-shot helpers for callers that encipher whole blocks with a key they hold (the hall
// key, the domain file). length must be a multiple of 16.
bool AesEcbEncrypt(const uint8_t* key, size_t keyBytes, const uint8_t* in, uint8_t* out,
                   size_t length);
bool AesEcbDecrypt(const uint8_t* key, size_t keyBytes, const uint8_t* in, uint8_t* out,
                   size_t length);

}  // namespace kelt::net

#pragma once

#include <cstddef>
#include <cstdint>

// Wire constants of the encrypted link: key exchange blobs, crypto modes, frame limits.
namespace velkor::secure_channel {

// Crypto modes of a CryptoSocket.
inline constexpr int BLASTSOCK_CRYPT_CREATEAESKEY =
    0;                                                // accepting side: makes and sends the AES key
inline constexpr int BLASTSOCK_CRYPT_RECVAESKEY = 1;  // connecting side: sends its RSA public key
inline constexpr int BLASTSOCK_CRYPT = 2;             // shared key already held, no exchange
inline constexpr int BLASTSOCK_NO_CRYPT = 3;          // bytes pass as they are

// Flags of SendExact / RecvExact.
inline constexpr unsigned int kRecordFlags = 0;  // fixed-size records, no length on the wire
inline constexpr unsigned int kFrameFlags = 1;   // u32 little-endian length + ciphertext

inline constexpr unsigned int kRsaKeyBits = 1024;
inline constexpr unsigned int kRsaPublicExponent = 17;
inline constexpr std::size_t kPrivateKeyHexSize = 1300;  // buffer for the PKCS #8 hex text
inline constexpr std::size_t kPublicKeyHexChars = 320;   // X.509 hex text of a 1024-bit key
inline constexpr std::size_t kPublicKeyBlobSize = 321;   // hex text + NUL, as sent
inline constexpr std::size_t kSessionKeyHexChars = 256;  // hex of the 128-byte OAEP ciphertext
inline constexpr std::size_t kSessionKeyBlobSize = 257;  // hex text + NUL, as sent
inline constexpr std::size_t kAesKeySize = 16;
inline constexpr std::size_t kAesHexChars = 32;          // hex text of a key or an IV
inline constexpr std::size_t kSessionKeyTextChars = 64;  // key hex followed by IV hex
inline constexpr unsigned int kRandomSeedSize = 32;

inline constexpr std::size_t kStagingBufferSize = 8192;
inline constexpr int kFrameQueueCapacity = 80000;
inline constexpr std::size_t kFrameHeaderSize = 4;
// A received frame announcing more than this is refused rather than allocated.
inline constexpr std::uint32_t kMaxFrameLength = 64u * 1024u * 1024u;

inline constexpr int kDefaultTimeoutMs = 60000;
// Reader-side chunk for framed traffic.
inline constexpr std::size_t kReadAheadSize = 65536;

}  // namespace velkor::secure_channel

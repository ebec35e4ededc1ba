#pragma once

// The account service's frames, as pure functions over bytes.
//
// Signature packet (36 bytes): u32 32 (big-endian), the 32 signature bytes.
// Frame: u32 L (big-endian), then L bytes: the 32 signature bytes, u32 N,
// N bytes of full type name ending in NUL, the message in protobuf wire
// encoding, u32 check word 0. So L = 40 + N + M; L = 0 is a keep-alive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace google {
namespace protobuf {
class Message;
} // namespace protobuf
} // namespace google

namespace FrameCodec {

constexpr std::size_t kSignatureSize = 32;
constexpr std::size_t kHeadSize = 4;
// Smallest body the reader looks at, and the largest it accepts: a length
// above this (or with its top bit set) is a broken peer, not a frame.
constexpr std::uint32_t kMinBodySize = 46;
constexpr std::uint32_t kMaxBodySize = 16u * 1024u * 1024u;

using Signature = std::array<char, kSignatureSize>;

// At most 32 bytes of text; zero bytes after a terminator. Null gives zeros.
Signature makeSignature(const char *text);
// The signature as text (up to its first zero byte).
std::string signatureText(const Signature &signature);

std::string encodeSignaturePacket(const Signature &signature);

// One whole frame, length word included. The message is serialised as it is:
// a required field left unset does not stop it going out.
std::string encodeFrame(const Signature &signature, const google::protobuf::Message &message);

// A keep-alive frame: a length word of 0.
std::string encodeKeepAlive();

std::uint32_t readBigEndian32(const unsigned char *bytes);

enum class ParseError {
    None,
    TooShort,        // L below 46
    CheckWord,       // the last four bytes are not 0
    Signature,       // not our signature
    NameLength,      // N below 2, or the name runs into the check word
    UnknownType,     // no message of that full name in the generated pool
    BadMessage,      // the body does not parse, or a required field is missing
};

const char *parseErrorText(ParseError error);

struct ParseResult {
    std::unique_ptr<google::protobuf::Message> message; // null unless error is None
    ParseError error = ParseError::None;
    std::string typeName;                               // as far as it was read
};

// Checks the L bytes after the length word, in this order: L >= 46, check
// word 0, our signature (compared as texts of at most 32 characters), N in
// 2..L-40, the type name (the N bytes up to their first NUL) known to the
// generated pool, and the rest parsing as that message with every required
// field present.
ParseResult parseFrameBody(const char *body, std::size_t size, const Signature &signature);

// Makes sure the generated code of both schema files is linked in and
// registered, so that a frame may name a message of either file.
void ensureSchemaRegistered();

} // namespace FrameCodec

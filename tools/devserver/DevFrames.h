#pragma once

// The devserver's own reading and writing of the account service's frames,
// kept apart from the client's codec so that tests of one check the other.
//
//   signature packet: u32 32 | 32 signature bytes
//   frame:            u32 L | 32 signature bytes | u32 N | name + NUL (N bytes)
//                     | message bytes | u32 0            (big-endian, L = 40 + N + M)

#include <cstdint>
#include <memory>
#include <string>

namespace google {
namespace protobuf {
class Message;
} // namespace protobuf
} // namespace google

namespace DevFrames {

constexpr std::uint32_t kMaxLength = 16u * 1024u * 1024u;

std::string be32(std::uint32_t value);
std::uint32_t readBe32(const char *bytes);

// The signature padded or cut to 32 bytes.
std::string signature32(const std::string &signature);

std::string signaturePacket(const std::string &signature);

// A frame of any content: for writing broken frames on purpose.
std::string rawFrame(const std::string &signature, const std::string &nameField, const std::string &payload,
                     std::uint32_t checkWord = 0);
// A frame carrying the message (serialised even with required fields unset).
std::string frame(const std::string &signature, const google::protobuf::Message &message);

struct Decoded {
    bool ok = false;
    std::string error;          // why the frame is garbage
    std::string signature;      // the 32 signature bytes as sent
    std::string typeName;
    std::shared_ptr<google::protobuf::Message> message;
    bool complete = false;      // every required field present
};

// Decodes the L bytes after a frame's length word.
Decoded decodeBody(const std::string &body);

} // namespace DevFrames

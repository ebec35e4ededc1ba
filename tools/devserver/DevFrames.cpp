/*
 * Builds and checks the account service's wire frames: big-endian 32-bit words, a signature padded
 * or cut to 32 bytes, a NUL-terminated protobuf type name and the message bytes. rawFrame
 * assembles any content, frame fills it from a message's descriptor name and serialisation, and
 * decodeBody checks a frame body field by field. decodeBody then creates the named message from
 * the generated pool and parses it.
 */
#include "DevFrames.h"

#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace DevFrames {

// Most significant byte first: 0x01020304 gives the bytes 01 02 03 04.
std::string be32(std::uint32_t value)
{
    std::string out(4, '\0');
    out[0] = char(value >> 24);
    out[1] = char(value >> 16);
    out[2] = char(value >> 8);
    out[3] = char(value);
    return out;
}

std::uint32_t readBe32(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}

// Cuts to 32 bytes or pads with NUL bytes, so every frame's signature field is exactly 32 bytes.
std::string signature32(const std::string &signature)
{
    std::string out = signature.substr(0, 32);
    out.resize(32, '\0');
    return out;
}

std::string signaturePacket(const std::string &signature)
{
    return be32(32) + signature32(signature);
}

// The inner part is 32 + 4 + N + M + 4 bytes, and that count becomes the leading length word: a
// 4-byte name and a 10-byte payload give L = 50.
std::string rawFrame(const std::string &signature, const std::string &nameField, const std::string &payload,
                     std::uint32_t checkWord)
{
    std::string inner = signature32(signature);
    inner += be32(std::uint32_t(nameField.size()));
    inner += nameField;
    inner += payload;
    inner += be32(checkWord);
    return be32(std::uint32_t(inner.size())) + inner;
}

// The name field carries its terminating NUL, so N is the length of the full name plus one.
// Partial serialisation lets tests send messages with required fields unset.
std::string frame(const std::string &signature, const google::protobuf::Message &message)
{
    std::string name = message.GetDescriptor()->full_name();
    name.push_back('\0');
    return rawFrame(signature, name, message.SerializePartialAsString());
}

Decoded decodeBody(const std::string &body)
{
    // Keep both schema files linked in.
    (void)LoginRequestMsg::descriptor();
    (void)protocol::MediaResponse::descriptor();

    Decoded d;
    // Smallest possible body: 32 signature bytes + 4 length bytes + a 2-byte name (one character
    // and a NUL) + 4 check bytes = 42.
    if (body.size() < 42) {
        d.error = "frame too short";
        return d;
    }
    d.signature = body.substr(0, 32);
    if (readBe32(body.data() + body.size() - 4) != 0) {
        d.error = "check word is not 0";
        return d;
    }
    const std::uint32_t n = readBe32(body.data() + 32);
    // The upper bound keeps the payload size, body.size() - 40 - n, from going below zero.
    if (n < 2 || n > body.size() - 40) {
        d.error = "type name length out of range";
        return d;
    }
    const std::string nameField = body.substr(36, n);
    // The only NUL allowed is the last byte. "A\0B\0" fails because its first NUL is at 1, not 3.
    if (nameField.back() != '\0' || nameField.find('\0') != n - 1) {
        d.error = "type name is not one NUL-terminated text";
        return d;
    }
    d.typeName = nameField.substr(0, n - 1);
    const auto *descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(d.typeName);
    if (!descriptor) {
        d.error = "unknown message type";
        return d;
    }
    // The message is created only for types registered in the generated pool. The payload is what
    // lies between the name field and the check word.
    d.message.reset(google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
    const std::size_t payloadSize = body.size() - 40 - n;
    if (!d.message->ParsePartialFromArray(body.data() + 36 + n, int(payloadSize))) {
        d.error = "message bytes do not parse";
        d.message.reset();
        return d;
    }
    // A message missing required fields still decodes with ok set; complete tells the two cases
    // apart.
    d.complete = d.message->IsInitialized();
    d.ok = true;
    return d;
}

} // namespace DevFrames

/*
 * Builds and checks the account service's byte frames. The encoders write big-endian length words
 * around the signature, the NUL-terminated type name and the protobuf bytes. parseFrameBody
 * reverses encodeFrame on the body after the length word. It returns either a freshly allocated
 * message of the named type or the first check that failed, so the caller decides what to do with
 * rejects.
 */
#include "CommunicationWithServer/FrameCodec.h"

#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstring>

namespace FrameCodec {

namespace {

void appendBigEndian32(std::string &out, std::uint32_t value)
{
    const char bytes[4] = {char((value >> 24) & 0xff), char((value >> 16) & 0xff),
                           char((value >> 8) & 0xff), char(value & 0xff)};
    out.append(bytes, 4);
}

void writeBigEndian32(std::string &out, std::size_t at, std::uint32_t value)
{
    out[at] = char((value >> 24) & 0xff);
    out[at + 1] = char((value >> 16) & 0xff);
    out[at + 2] = char((value >> 8) & 0xff);
    out[at + 3] = char(value & 0xff);
}

} // namespace

Signature makeSignature(const char *text)
{
    // Zero-filled first, so a text shorter than 32 bytes leaves the rest of the array as zero
    // bytes.
    Signature signature{};
    if (!text)
        return signature;
    for (std::size_t i = 0; i < kSignatureSize && text[i] != '\0'; ++i)
        signature[i] = text[i];
    return signature;
}

std::string signatureText(const Signature &signature)
{
    std::size_t length = 0;
    // Stops at 32 when no zero byte is found, so a signature that fills all 32 bytes is still read
    // whole.
    while (length < kSignatureSize && signature[length] != '\0')
        ++length;
    return std::string(signature.data(), length);
}

std::uint32_t readBigEndian32(const unsigned char *bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16)
           | (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

std::string encodeSignaturePacket(const Signature &signature)
{
    std::string out;
    out.reserve(kHeadSize + kSignatureSize);
    // The length word counts only the 32 signature bytes that follow it, so the packet is 36
    // bytes.
    appendBigEndian32(out, std::uint32_t(kSignatureSize));
    out.append(signature.data(), kSignatureSize);
    return out;
}

std::string encodeFrame(const Signature &signature, const google::protobuf::Message &message)
{
    const std::string &typeName = message.GetDescriptor()->full_name();
    std::string out;
    // Room for the length word, signature, N word, name, its NUL, the message and the check word,
    // so the appends below do not reallocate.
    out.reserve(kHeadSize + kSignatureSize + 4 + typeName.size() + 1 + message.ByteSizeLong() + 4);
    out.append(4, '\0'); // L, written last
    out.append(signature.data(), kSignatureSize);
    appendBigEndian32(out, std::uint32_t(typeName.size() + 1));
    out.append(typeName);
    out.push_back('\0');
    message.AppendPartialToString(&out);
    appendBigEndian32(out, 0);
    // L leaves out the length word itself. Name "pkg.M" (N = 6) and a 10-byte message give
    // 4+32+4+6+10+4 = 60 bytes and L = 56 = 40+6+10.
    writeBigEndian32(out, 0, std::uint32_t(out.size() - kHeadSize));
    return out;
}

std::string encodeKeepAlive()
{
    return std::string(4, '\0');
}

const char *parseErrorText(ParseError error)
{
    switch (error) {
    case ParseError::None: return "accepted";
    case ParseError::TooShort: return "frame shorter than 46 bytes";
    case ParseError::CheckWord: return "check word not 0";
    case ParseError::Signature: return "signature does not match";
    case ParseError::NameLength: return "type name length out of range";
    case ParseError::UnknownType: return "unknown message type";
    case ParseError::BadMessage: return "message does not parse";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

ParseResult parseFrameBody(const char *body, std::size_t size, const Signature &signature)
{
    ParseResult result;
    const auto *bytes = reinterpret_cast<const unsigned char *>(body);
    if (size < kMinBodySize) {
        result.error = ParseError::TooShort;
        return result;
    }
    // The check word is the body's last four bytes, read before anything else is trusted.
    if (readBigEndian32(bytes + size - 4) != 0) {
        result.error = ParseError::CheckWord;
        return result;
    }
    if (std::strncmp(body, signature.data(), kSignatureSize) != 0) {
        result.error = ParseError::Signature;
        return result;
    }
    const std::uint32_t nameSize = readBigEndian32(bytes + kSignatureSize);
    // Because size is at least 46 here, size - 40 cannot wrap. At size 46, N may be at most 6,
    // which leaves an empty message.
    if (nameSize < 2 || nameSize > size - 40) {
        result.error = ParseError::NameLength;
        return result;
    }
    const char *name = body + kSignatureSize + 4;
    const void *nul = std::memchr(name, '\0', nameSize);
    // A name with no NUL in its N bytes keeps all N bytes. "a.Bc\0" (N = 5) gives "a.Bc".
    const std::size_t nameLength = nul ? std::size_t(static_cast<const char *>(nul) - name) : nameSize;
    result.typeName.assign(name, nameLength);

    // Registration must come before the lookup, or a type from a schema file not yet linked in
    // would be reported unknown.
    ensureSchemaRegistered();
    const google::protobuf::Descriptor *descriptor =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(result.typeName);
    const google::protobuf::Message *prototype =
        descriptor ? google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor) : nullptr;
    if (!prototype) {
        result.error = ParseError::UnknownType;
        return result;
    }
    std::unique_ptr<google::protobuf::Message> message(prototype->New());
    const char *payload = name + nameSize;
    // What lies between the name and the check word: size minus 32 signature, 4 N word, N name and
    // 4 check bytes.
    const std::size_t payloadSize = size - 40 - nameSize;
    // Partial parse plus our own check: the same rule as ParseFromArray,
    // without the library's error line on stderr for every bad frame.
    if (!message->ParsePartialFromArray(payload, int(payloadSize)) || !message->IsInitialized()) {
        result.error = ParseError::BadMessage;
        return result;
    }
    // The message is set only here, so any early return leaves it null.
    result.message = std::move(message);
    return result;
}

void ensureSchemaRegistered()
{
    // Referencing one message of each file pulls its registration into the
    // program; the generated pool then knows every message of both files.
    static const bool registered = LoginRequestMsg::descriptor() != nullptr
                                   && protocol::MediaResponse::descriptor() != nullptr;
    (void)registered;
}

} // namespace FrameCodec

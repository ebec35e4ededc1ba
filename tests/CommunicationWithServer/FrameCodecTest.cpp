// The frame codec against hand-written bytes, and the reader's checks one
// by one.

#include "CommunicationWithServer/FrameCodec.h"

#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"

#include <gtest/gtest.h>

using FrameCodec::ParseError;

namespace {

// The text is exactly 32 characters, so it fills the signature field with no padding or cut.
const char kSigText[] = "0123456789abcdef0123456789abcdef";

// Each int is narrowed to one char, so 0xff becomes the byte 0xff.
std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out.push_back(char(b));
    return out;
}

// Big-endian, most significant byte first: 0x47 gives 00 00 00 47.
std::string be32(std::uint32_t v)
{
    return bytes({int(v >> 24 & 0xff), int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)});
}

// The L bytes after the length word, with every part given.
std::string body(const std::string &sig, std::uint32_t n, const std::string &name, const std::string &payload,
                 std::uint32_t check = 0)
{
    // L = 32 + 4 + name size + payload size + 4. The frame's N word is given separately, so rows
    // can make it disagree with the name actually written.
    return sig + be32(n) + name + payload + be32(check);
}

} // namespace

TEST(FrameCodec, SignaturePacketMatchesTheFixture)
{
    // A signature packet is the length word 32 followed by the 32 signature bytes.
    const std::string expected = bytes({0x00, 0x00, 0x00, 0x20}) + kSigText;
    EXPECT_EQ(FrameCodec::encodeSignaturePacket(FrameCodec::makeSignature(kSigText)), expected);

    // A short text is zero-padded; a long one is cut at 32 bytes; null is all zeros.
    const FrameCodec::Signature shortSig = FrameCodec::makeSignature("abc");
    EXPECT_EQ(std::string(shortSig.data(), 32), std::string("abc") + std::string(29, '\0'));
    EXPECT_EQ(FrameCodec::signatureText(FrameCodec::makeSignature("0123456789abcdef0123456789abcdefXYZ")), kSigText);
    EXPECT_EQ(FrameCodec::signatureText(FrameCodec::makeSignature(nullptr)), "");
}

TEST(FrameCodec, LoginRequestFrameMatchesTheFixture)
{
    LoginRequestMsg m;
    m.set_user_unique_key("k");
    m.set_account("ab");
    m.set_login_dev_type(0);
    m.set_login_type(0);
    m.set_client_version("v2");

    // Protobuf wire encoding of the five fields set above, with tags 1, 2, 7, 9 and 10.
    const std::string payload =
        bytes({0x0A, 0x01, 'k', 0x12, 0x02, 'a', 'b', 0x38, 0x00, 0x48, 0x00, 0x52, 0x02, 'v', '2'});
    // 0x47 = 71 = 32 signature + 4 N + 16 name + 15 payload + 4 check word. N = 0x10 counts the
    // name's 15 letters plus its NUL.
    const std::string expected = bytes({0x00, 0x00, 0x00, 0x47}) + kSigText + bytes({0x00, 0x00, 0x00, 0x10})
                                 + std::string("LoginRequestMsg") + bytes({0x00}) + payload
                                 + bytes({0x00, 0x00, 0x00, 0x00});
    const std::string frame = FrameCodec::encodeFrame(FrameCodec::makeSignature(kSigText), m);
    EXPECT_EQ(frame, expected);

    // Parsing starts after the 4-byte length word.
    const auto parsed = FrameCodec::parseFrameBody(frame.data() + 4, frame.size() - 4,
                                                   FrameCodec::makeSignature(kSigText));
    ASSERT_NE(parsed.message, nullptr) << FrameCodec::parseErrorText(parsed.error);
    EXPECT_EQ(parsed.message->SerializeAsString(), payload);
    // A keep-alive is a bare length word of zero.
    EXPECT_EQ(FrameCodec::encodeKeepAlive(), std::string(4, '\0'));
}

// The table checks each rejection in turn, and also the edges where a frame is just accepted.
TEST(FrameCodec, ReaderChecksInOrder)
{
    const std::string sig(kSigText);
    std::string otherSig = sig;
    otherSig[17] = 'X';
    VerifyResponseMsg verify;
    verify.set_result(1);
    const std::string verifyBytes = verify.SerializeAsString();
    const std::string lessonSetting = "protocol.LessonSetting";
    // With N = 23 (22 letters plus NUL) and no payload, L = 63, so the name runs right up to the
    // check word and N = L - 40.
    const std::string bareLessonSetting = body(sig, std::uint32_t(lessonSetting.size() + 1),
                                               lessonSetting + '\0', "");

    const struct {
        const char *what;
        std::string body;
        ParseError expected;
        const char *type; // accepted frames: the type created
    } table[] = {
        {"45 bytes", std::string(45, '\0'), ParseError::TooShort, ""},
        {"46 bytes pass the length check", body(sig, 6, std::string("Msg\0\0\0", 6), ""), ParseError::UnknownType, ""},
        {"check word not 0", body(sig, 18, "VerifyResponseMsg" + std::string(1, '\0'), verifyBytes, 1),
         ParseError::CheckWord, ""},
        {"one signature byte off", body(otherSig, 18, "VerifyResponseMsg" + std::string(1, '\0'), verifyBytes),
         ParseError::Signature, ""},
        {"N = 0", body(sig, 0, std::string(8, 'x'), ""), ParseError::NameLength, ""},
        {"N = 1", body(sig, 1, std::string(8, 'x'), ""), ParseError::NameLength, ""},
        {"N = 2", body(sig, 2, std::string("X\0xxxxxx", 8), ""), ParseError::UnknownType, ""},
        {"N = L - 40 (name up to the check word)", bareLessonSetting, ParseError::None, "protocol.LessonSetting"},
        {"N = L - 39", body(sig, std::uint32_t(lessonSetting.size() + 2), lessonSetting + '\0', ""),
         ParseError::NameLength, ""},
        {"name without NUL is read up to N", body(sig, std::uint32_t(lessonSetting.size()), lessonSetting, ""),
         ParseError::None, "protocol.LessonSetting"},
        {"name with an embedded NUL ends there",
         body(sig, 23, std::string("protocol.Less\0nSetting\0", 23), ""), ParseError::UnknownType, ""},
        {"unknown name", body(sig, 14, std::string("NoSuchMessage\0", 14), ""), ParseError::UnknownType, ""},
        {"bare name of a packaged message", body(sig, 14, std::string("LessonSetting\0", 14), ""),
         ParseError::UnknownType, ""},
        {"VerifyResponseMsg without result", body(sig, 18, "VerifyResponseMsg" + std::string(1, '\0'), ""),
         ParseError::BadMessage, ""},
        {"bytes that do not parse", body(sig, 18, "VerifyResponseMsg" + std::string(1, '\0'), bytes({0xff, 0xff})),
         ParseError::BadMessage, ""},
        {"good VerifyResponseMsg", body(sig, 18, "VerifyResponseMsg" + std::string(1, '\0'), verifyBytes),
         ParseError::None, "VerifyResponseMsg"},
    };
    // Every row is parsed against kSigText. A message is returned only when the error is None, and
    // its full name must match the row.
    for (const auto &row : table) {
        const auto r = FrameCodec::parseFrameBody(row.body.data(), row.body.size(), FrameCodec::makeSignature(kSigText));
        EXPECT_EQ(r.error, row.expected) << row.what << ": " << FrameCodec::parseErrorText(r.error);
        if (row.expected == ParseError::None) {
            ASSERT_NE(r.message, nullptr) << row.what;
            EXPECT_EQ(r.message->GetDescriptor()->full_name(), row.type) << row.what;
        } else {
            EXPECT_EQ(r.message, nullptr) << row.what;
        }
    }
    // An absent signature (all zero) never matches a frame that has one.
    const std::string good = body(sig, 18, "VerifyResponseMsg" + std::string(1, '\0'), verifyBytes);
    EXPECT_EQ(FrameCodec::parseFrameBody(good.data(), good.size(), FrameCodec::Signature{}).error,
              ParseError::Signature);
}

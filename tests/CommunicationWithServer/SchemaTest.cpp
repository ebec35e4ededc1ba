// The generated schema: every message is in the pool under its wire name,
// the declared defaults hold, and required fields are checked on reading
// only.

#include "CommunicationWithServer/FrameCodec.h"

#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

namespace {

// The 42 agreement message names. That file has no package, so each name is looked up in the pool
// as it stands.
const char *const kAgreementMessages[] = {
    "LoginRequestMsg", "VerifyResponseMsg", "ClassInfomationMsg", "UserDataResponseMsg",
    "LoginOfflineNotifyResponseMsg", "AccessLessonRequest", "ClassNodeMsg", "AccessLessonResponse",
    "HeartBeatRequest", "ClassStatusMsg", "HeartBeatResponse", "EnterLessonRequest", "EnterLessonResponse",
    "ClassFunctionFlagRequest", "ClassFunctionFlagResponse", "StartLessonRequest", "StartLessonResponse",
    "InnerStartLenssonResponse", "RegistNeteaseRequest", "RegistNeteaseResponse", "PublicCourseClassInfo",
    "PublicCourseChapterInfo", "PublicClassInfo", "PublicCourseClassRequest", "PublicCourseClassResponse",
    "UserDataUpdateRequest", "UserDataUpataResponse", "UserCourseDataUpdateRequest",
    "UserCourseDataUpdateResponse", "EnterLessonV2Request", "EnterLessonV2Response",
    "ClassFunctionFlagV2Request", "ClassFunctionFlagV2Response", "ClassStudentOnWheatRequest",
    "ClassStudentOnWheatResponse", "ClassStudentOnWheatSuccessRequest", "ClassStudentOnWheatSuccessResponse",
    "OnWheatOrderAndStatusRequest", "OnWheatStudentInfo", "OnWheatOrderAndStatusResponse", "OffWheatRequest",
    "OffWheatResponse"};

// Class-service names without their "protocol." prefix. The last entry is a nested type written as
// Outer.Inner, so the list holds 27 names while the file declares 26 top-level messages.
const char *const kClassServiceMessages[] = {
    "EnterLessonRequest", "LessonUserInfo", "LessoningData", "LessonSetting", "HandupStateData",
    "LessonStateData", "StreamMediaInfo", "LessonPropertyInfo", "EnterLesson", "EnterLessonResponse",
    "ImgInfoPair", "Msg", "UserActionReport", "UserMessageList", "UserMessageListFeedBack", "UserEnterReport",
    "UserLeaveReport", "ChangeLessonSettingReport", "DisableEnterUserInfoRequest", "DisableIDUserInfo",
    "DisableEnterUserInfoResponse", "AlterLessonTopicReport", "MediaResponse", "AnswerSheetAction",
    "UserVoteAction", "UserVoteResultReport", "UserVoteResultReport.UserVoteResult"};

} // namespace

TEST(Schema, EveryMessageIsInTheGeneratedPoolUnderItsWireName)
{
    // Called first so that both schema files are in the generated pool before any lookup below.
    FrameCodec::ensureSchemaRegistered();
    const auto *pool = google::protobuf::DescriptorPool::generated_pool();
    // Pinning the list sizes means a name dropped from or added to a list fails here instead of
    // quietly changing what the loops cover.
    ASSERT_EQ(std::size(kAgreementMessages), 42u);
    ASSERT_EQ(std::size(kClassServiceMessages), 27u);
    for (const char *name : kAgreementMessages)
        EXPECT_NE(pool->FindMessageTypeByName(name), nullptr) << name;
    // The full name is the package plus the entry, e.g. "protocol.MediaResponse".
    for (const char *name : kClassServiceMessages)
        EXPECT_NE(pool->FindMessageTypeByName(std::string("protocol.") + name), nullptr) << name;

    // Each file declares exactly these, nothing more.
    const auto *agreement = LoginRequestMsg::descriptor()->file();
    // Any message of a file leads to that file's descriptor; these two types only pick the file.
    const auto *classService = protocol::MediaResponse::descriptor()->file();
    EXPECT_EQ(agreement->message_type_count(), 42);
    EXPECT_EQ(agreement->enum_type_count(), 0);
    EXPECT_EQ(agreement->package(), "");
    // message_type_count counts top-level messages only, hence 26 against the 27 listed names.
    EXPECT_EQ(classService->message_type_count(), 26); // plus the nested UserVoteResult
    EXPECT_EQ(classService->enum_type_count(), 5);
    EXPECT_EQ(classService->package(), "protocol");
    EXPECT_NE(pool->FindEnumTypeByName("protocol.LessonStateData.LessonStateType"), nullptr);
    // The oneof "paramer" is checked in two messages: five alternatives in UserActionReport, one
    // in LessonStateData.
    EXPECT_EQ(protocol::UserActionReport::descriptor()->FindOneofByName("paramer")->field_count(), 5);
    EXPECT_EQ(protocol::LessonStateData::descriptor()->FindOneofByName("paramer")->field_count(), 1);
    // Number 2 is absent while 3 exists, so this gap in StreamMediaInfo's field numbers is part of
    // the checked schema.
    EXPECT_EQ(protocol::StreamMediaInfo::descriptor()->FindFieldByNumber(2), nullptr);
    EXPECT_EQ(protocol::StreamMediaInfo::descriptor()->FindFieldByNumber(3)->name(), "media_access_address");
}

TEST(Schema, AbsentFieldsReadTheirDeclaredDefaults)
{
    // A default-constructed message has nothing set, so each getter returns the schema's declared
    // default rather than zero, e.g. 600 here and true for is_radio.
    EXPECT_EQ(protocol::LessonSetting().giveup_mic_duration(), 600);
    EXPECT_TRUE(protocol::AnswerSheetAction().is_radio());
    EXPECT_EQ(protocol::LessonUserInfo().user_role(), protocol::ROLE_STUDENT);
    EXPECT_EQ(protocol::EnterLessonResponse().result(), protocol::RESULT_UNKNOWN);
    // The default enum value is numerically -999, not the usual zero.
    EXPECT_EQ(int(protocol::EnterLessonResponse().result()), -999);
    EXPECT_EQ(protocol::LessonStateData().micro_mode(), protocol::MODE_ADMINISTRATOR);
    EXPECT_EQ(protocol::LessonStateData().state(), protocol::LessonStateData::STATE_UNKNOWN);
    // Pins the numbers of two enum constants, so renumbering them in the schema fails the test.
    EXPECT_EQ(int(protocol::WHITE_BOARD_SHARED), 8);
    EXPECT_EQ(int(protocol::SET_SIGNATURE), 30);
}

TEST(Schema, AMissingRequiredFieldEncodesButIsRejectedWhenParsed)
{
    // Encoding and parsing use the same signature, built from one fixed 32-character string.
    const FrameCodec::Signature sig = FrameCodec::makeSignature("0123456789abcdef0123456789abcdef");
    LoginRequestMsg request; // user_unique_key, login_dev_type, login_type, client_version all unset
    request.set_account("teacher");
    // Encoding does not check required fields: a frame comes out with four of them unset.
    const std::string frame = FrameCodec::encodeFrame(sig, request);
    ASSERT_GT(frame.size(), 4u);

    // The first four bytes of the encoded frame are skipped and only the rest is handed to
    // parseFrameBody.
    const auto parsed = FrameCodec::parseFrameBody(frame.data() + 4, frame.size() - 4, sig);
    EXPECT_EQ(parsed.message, nullptr);
    // Parsing fails with BadMessage yet still reports the type name, so the name is read before
    // the required-field check rejects the body.
    EXPECT_EQ(parsed.error, FrameCodec::ParseError::BadMessage);
    EXPECT_EQ(parsed.typeName, "LoginRequestMsg");

    request.set_user_unique_key("k");
    // Zero counts as set: parsing checks that required fields are present, not their values.
    request.set_login_dev_type(0);
    request.set_login_type(0);
    request.set_client_version("v2.0.0");
    const std::string full = FrameCodec::encodeFrame(sig, request);
    const auto ok = FrameCodec::parseFrameBody(full.data() + 4, full.size() - 4, sig);
    ASSERT_NE(ok.message, nullptr);
    // The result holds a generic message; the cast holds because the frame was built from a
    // LoginRequestMsg.
    EXPECT_EQ(static_cast<const LoginRequestMsg &>(*ok.message).account(), "teacher");
}

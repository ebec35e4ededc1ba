/*
 * Registers the protocol records, their list typedefs and the integer type names with Qt's
 * meta-type system, once per process. Queued signal connections and SIGNAL()/SLOT() texts then
 * resolve these types by the names used here.
 */
#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/User.h"

#include <mutex>

namespace ClientProtocol {

void registerMetaTypes()
{
    // call_once runs the body a single time even if threads call this together; later callers wait
    // until it has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<ERRORCODE>("ClientProtocol::ERRORCODE");
        qRegisterMetaType<FunctionSwitch>("ClientProtocol::FunctionSwitch");
        qRegisterMetaType<LessonPropertyInfo>("ClientProtocol::LessonPropertyInfo");
        qRegisterMetaType<ClassroomIdentify>("ClientProtocol::ClassroomIdentify");
        // The same type is registered again under its typedef name, because a signal declared with
        // "Classroom" matches only that exact text.
        qRegisterMetaType<ClassroomIdentify>("Classroom");
        qRegisterMetaType<ClassRoomStatus>("ClientProtocol::ClassRoomStatus");
        qRegisterMetaType<LoginInformation>("ClientProtocol::LoginInformation");
        qRegisterMetaType<LessonUserInfo>("ClientProtocol::LessonUserInfo");
        qRegisterMetaType<LessoningData>("ClientProtocol::LessoningData");
        qRegisterMetaType<LessonSetting>("ClientProtocol::LessonSetting");
        qRegisterMetaType<StreamMediaInfo>("ClientProtocol::StreamMediaInfo");
        qRegisterMetaType<Msg>("ClientProtocol::Msg");
        qRegisterMetaType<DisableIDUserInfo>("ClientProtocol::DisableIDUserInfo");
        qRegisterMetaType<DisableIPUserInfo>("ClientProtocol::DisableIPUserInfo");
        qRegisterMetaType<CourseConnInfo>("ClientProtocol::CourseConnInfo");
        qRegisterMetaType<Friendinfo>("ClientProtocol::Friendinfo");
        qRegisterMetaType<Groupinfo>("ClientProtocol::Groupinfo");
        qRegisterMetaType<StreamUrls>("ClientProtocol::StreamUrls");
        qRegisterMetaType<StreamUrls>("StreamUrls");
        qRegisterMetaType<ClassroomVector>("ClassroomVector");
        // Both spellings of the vector type are registered so either form in a connection text
        // resolves.
        qRegisterMetaType<ClassroomVector>("std::vector<Classroom>");
        qRegisterMetaType<DisableIDUserList>("DisableIDUserList");
        qRegisterMetaType<DisableIPUserList>("DisableIPUserList");
        qRegisterMetaType<LessonUserMap>("LessonUserMap");
        qRegisterMetaType<User>("User");
        qRegisterMetaType<FriendinfoList>("FriendinfoList");
        // These aliases name plain integer types, so signals declared with them still resolve.
        qRegisterMetaType<INTUSERID>("INTUSERID");
        qRegisterMetaType<INTCLASSID>("INTCLASSID");
        qRegisterMetaType<INTTIME>("INTTIME");
    });
}

} // namespace ClientProtocol

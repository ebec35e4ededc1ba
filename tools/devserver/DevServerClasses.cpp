// The account service's class records and public courses (see DevServer.cpp
// for the list of files).

#include "DevServerParts.h"

// Copies one demo class into a class record. The power comes from the caller rather than from the
// class, because onLogin passes each account's own class reference, so one class can go out with a
// different power to different accounts.
void DevServer::Impl::fillClassInfo(ClassInfomationMsg *out, const DemoClass &c, int power) const
{
    out->set_classid(c.id);
    out->set_classname(utf8(c.className));
    out->set_coursename(utf8(c.courseName));
    out->set_briefing(utf8(c.briefing));
    out->set_icon(utf8(c.icon));
    out->set_power(power);
    out->set_freetype(c.freetype);
    out->set_chatroomid(c.chatRoomId);
}

// Searches every public course's class list in order, and the first class with a matching id wins.
// The course is written through `course` only on a match and only when the pointer is non-null.
// Both returned pointers point into data.publicCourses, so they live as long as that data does.
const PublicCourseClassInfo *DevServer::Impl::findPublicClass(int classId, const PublicClassInfo **course) const
{
    for (const auto &info : data.publicCourses) {
        for (const PublicCourseClassInfo &cls : info->courseclass()) {
            if (cls.id() == classId) {
                if (course)
                    *course = info.get();
                return &cls;
            }
        }
    }
    return nullptr;
}

bool DevServer::Impl::userHasClass(const ConnectionPtr &c, qint64 userid, int classId) const
{
    // A signed-in account on the session wins over the userid in the request, and the userid picks
    // the account only when nobody is signed in. For example, a client signed in as A that asks
    // with B's userid is checked against A's classes.
    const QString signedIn = c->session ? c->session->account : QString();
    const DemoAccount *account = signedIn.isEmpty() ? data.findUser(userid) : data.findAccount(signedIn);
    if (!account)
        return false;
    for (const DemoClassRef &ref : account->classes)
        if (ref.classId == classId)
            return true;
    return false;
}

// Public course pages.
bool DevServer::Impl::handleClasses(const ConnectionPtr &c, const google::protobuf::Message &message)
{
    if (const auto *m = dynamic_cast<const PublicCourseClassRequest *>(&message)) {
        PublicCourseClassResponse r;
        // A page size of zero or less falls back to 8. For example, page 2 with pagesize 0 gives
        // size 8 and first 16. With 20 courses, end is min(24, 20) = 20, and courses 16 to 19 are
        // sent.
        const long long size = m->pagesize() > 0 ? m->pagesize() : 8;
        // A negative page counts as page 0. The product is formed in long long, so a large page
        // times a large size cannot overflow int.
        const long long first = (long long)std::max(0, m->page()) * size;
        // Pages count courses, not classes. A page that starts at or past the last course, such as
        // page 3 of 8 with 20 courses (first 24), answers result 0 with errcode 1.
        if (first >= (long long)data.publicCourses.size()) {
            r.set_result(0);
            r.set_errcode(1);
            r.set_errdes(utf8(QStringLiteral("数据全部取完")));
        } else {
            r.set_result(1);
            r.set_errcode(0);
            const long long end = std::min<long long>(first + size, (long long)data.publicCourses.size());
            for (long long i = first; i < end; ++i)
                *r.add_pubcourseclass() = *data.publicCourses[std::size_t(i)];
        }
        send(c, r);
    } else {
        return false;
    }
    return true;
}

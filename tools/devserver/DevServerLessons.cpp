// The account service's lessons: access, enter, start, the class switches,
// the hands-up queue and the speaker (see DevServer.cpp for the list of
// files).

#include "DevServerParts.h"

// Access, enter, start, class switches.
bool DevServer::Impl::handleLesson(const ConnectionPtr &c, const google::protobuf::Message &message)
{
    // Classes the user holds are answered from the demo class: its nodes and its flow url. Failing
    // that, a public class is answered from its course's chapters. Any other id gets code_result
    // 0.
    if (const auto *m = dynamic_cast<const AccessLessonRequest *>(&message)) {
        AccessLessonResponse r;
        r.set_userid(m->userid());
        r.set_classid(m->classid());
        const PublicClassInfo *course = nullptr;
        // The user's own classes are checked first, so an id that is both the user's and public is
        // answered from the demo class.
        if (userHasClass(c, m->userid(), m->classid())) {
            const DemoClass cls = data.classes.value(m->classid());
            r.set_code_result(1);
            for (const DemoNode &n : cls.nodes) {
                ClassNodeMsg *node = r.add_nodelist();
                node->set_nodeid(n.id);
                node->set_nodename(utf8(n.name));
                node->set_starttime(utf8(n.startTime));
                node->set_endtime(utf8(n.endTime));
            }
            r.set_getflowurl(utf8(cls.flowUrl));
        } else if (const PublicCourseClassInfo *pc = findPublicClass(m->classid(), &course)) {
            r.set_code_result(1);
            // Each chapter of the course becomes one node, and every node carries the class's own
            // start and end times.
            for (const PublicCourseChapterInfo &ch : course->chapterslist()) {
                ClassNodeMsg *node = r.add_nodelist();
                node->set_nodeid(ch.chapter());
                node->set_nodename(ch.chaptername());
                node->set_starttime(pc->starttime());
                node->set_endtime(pc->enttime());
            }
            r.set_getflowurl("rtmp://127.0.0.1/live/release-" + std::to_string(m->classid()));
        } else {
            r.set_code_result(0);
        }
        send(c, r);
    } else if (const auto *m = dynamic_cast<const EnterLessonV2Request *>(&message)) {
        EnterLessonV2Response r;
        r.set_classid(m->classid());
        r.set_userid(m->userid());
        const auto it = classes.find(m->classid());
        // Computed before stateOf, which creates a state for a public class on its first use. Ids
        // that are neither kept nor public get the scratch state, so their online count is thrown
        // away and their result is 0.
        const bool known = it != classes.end() || findPublicClass(m->classid(), nullptr);
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        // A handle_status of 1 enters the class and 0 leaves it, and the count never drops below
        // 0. Any other status leaves the count unchanged.
        if (m->handle_status() == 1)
            ++s.online;
        else if (m->handle_status() == 0 && s.online > 0)
            --s.online;
        r.set_result(known ? 1 : 0);
        // Camera is bit value 1 and screen share bit value 2, so both on gives 3. The
        // ClassFunctionFlag handlers read the same encoding back.
        r.set_classfuncstatus((s.camera == 1 ? 1 : 0) + (s.screenShare == 1 ? 2 : 0));
        r.set_classgagstatus(s.gag);
        r.set_classrowofwheat(s.rowOfWheat);
        r.set_classstatus(s.status);
        r.set_teacherid(data.classes.value(m->classid()).teacher);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const EnterLessonRequest *>(&message)) {
        EnterLessonResponse r;
        ClassState scratch;
        // This older form only reports the state: it changes no online count and answers result 1
        // for any id. The gag state goes in scrrenstaredstatus.
        const ClassState &s = *stateOf(m->classid(), &scratch);
        r.set_classid(m->classid());
        r.set_userid(m->userid());
        r.set_result(1);
        r.set_whiteboardstatus(0);
        r.set_scrrenstaredstatus(s.gag);
        r.set_camerastatus((s.camera == 1 ? 1 : 0) + (s.screenShare == 1 ? 2 : 0));
        r.set_classstatus(s.status);
        r.set_teacherid(data.classes.value(m->classid()).teacher);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const StartLessonRequest *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        // Every status other than 1 ends the lesson, which also switches camera and sharing off
        // and calls closeHandsUp. The answer echoes the status as it was sent, not the stored 0 or
        // 1.
        s.status = m->status() == 1 ? 1 : 0;
        if (s.status == 0) {
            s.camera = s.screenShare = 0;
            s.closeHandsUp();
        }
        StartLessonResponse r;
        r.set_classid(m->classid());
        r.set_result(1);
        r.set_status(m->status());
        r.set_pushflowurl("rtmp://127.0.0.1/live/release-" + std::to_string(m->classid()));
        send(c, r);
    } else if (const auto *m = dynamic_cast<const ClassFunctionFlagV2Request *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        // Each part changes only when its field is present, so a request can set the gag alone
        // without touching camera or sharing.
        if (m->has_classfuncstatus()) {
            s.camera = (m->classfuncstatus() & 1) ? 1 : 0;
            s.screenShare = (m->classfuncstatus() & 2) ? 1 : 0;
        }
        if (m->has_classgagstatus())
            s.gag = m->classgagstatus();
        if (m->has_classrowofwheat())
            s.rowOfWheat = m->classrowofwheat();
        // Setting the row of wheat to 0 also closes hands-up, but only when this request carried
        // that field.
        if (m->has_classrowofwheat() && s.rowOfWheat == 0)
            s.closeHandsUp();
        ClassFunctionFlagV2Response r;
        r.set_classid(m->classid());
        r.set_result(1);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const ClassFunctionFlagRequest *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        // This older form carries only the function and gag fields. The row of wheat and the
        // hands-up queue stay as they are.
        if (m->has_classfuncstatus()) {
            s.camera = (m->classfuncstatus() & 1) ? 1 : 0;
            s.screenShare = (m->classfuncstatus() & 2) ? 1 : 0;
        }
        if (m->has_classgagstatus())
            s.gag = m->classgagstatus();
        ClassFunctionFlagResponse r;
        r.set_classid(m->classid());
        r.set_result(1);
        send(c, r);
    } else {
        return false;
    }
    return true;
}

// The hands-up queue and the speaker.
bool DevServer::Impl::handleHandsUp(const ConnectionPtr &c, const google::protobuf::Message &message)
{
    if (const auto *m = dynamic_cast<const ClassStudentOnWheatRequest *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        // A user already queued is not added twice, and past kMaxQueue entries nobody is added.
        // Either way the answer still says result 1.
        const bool queued = std::any_of(s.queue.begin(), s.queue.end(),
                                        [m](const auto &e) { return e.first == m->userid(); });
        if (!queued && s.queue.size() < kMaxQueue)
            s.queue.emplace_back(m->userid(), m->nickname());
        ClassStudentOnWheatResponse r;
        r.set_classid(m->classid());
        r.set_result(1);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const ClassStudentOnWheatSuccessRequest *>(&message)) {
        ClassState scratch;
        // The speaker is set without looking at the queue, and the queue is left unchanged.
        stateOf(m->classid(), &scratch)->speaker = m->userid();
        ClassStudentOnWheatSuccessResponse r;
        r.set_classid(m->classid());
        r.set_result(1);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const OnWheatOrderAndStatusRequest *>(&message)) {
        ClassState scratch;
        const ClassState &s = *stateOf(m->classid(), &scratch);
        OnWheatOrderAndStatusResponse r;
        r.set_result(1);
        r.set_classid(m->classid());
        // A speaker of 0 means nobody is speaking, which OffWheatRequest sets when the speaker
        // leaves.
        r.set_onwheatstudentid(s.speaker);
        for (const auto &e : s.queue) {
            OnWheatStudentInfo *info = r.add_onwheatstudentinfolist();
            info->set_studentid(e.first);
            info->set_nickname(e.second);
        }
        send(c, r);
    } else if (const auto *m = dynamic_cast<const OffWheatRequest *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        // Every queue entry of that student is removed. The speaker is cleared only when it is
        // that same student.
        s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                     [m](const auto &e) { return e.first == m->offwheatstudentid(); }),
                      s.queue.end());
        if (s.speaker == m->offwheatstudentid())
            s.speaker = 0;
        OffWheatResponse r;
        r.set_result(1);
        r.set_offwheatstudentid(m->offwheatstudentid());
        r.set_classid(m->classid());
        send(c, r);
    } else {
        return false;
    }
    return true;
}

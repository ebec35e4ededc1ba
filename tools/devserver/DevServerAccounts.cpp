// The account service's accounts: login, logout, heartbeat and IM
// registration (see DevServer.cpp for the list of files).

#include "DevServerParts.h"

void DevServer::Impl::joinSession(const ConnectionPtr &c)
{
    SessionPtr &s = sessions[c->signature];
    if (!s) {
        s = std::make_shared<Session>();
        s->signature = c->signature;
    }
    c->session = s;
    ++s->openConnections;
    if (s->loggedInElsewhere)
        tellLoggedInElsewhere(c);
}

void DevServer::Impl::leaveSession(const ConnectionPtr &c)
{
    const SessionPtr s = c->session;
    if (!s || --s->openConnections > 0)
        return;
    // A session with nothing to come back to is forgotten; one that is
    // signed in or has a notice waiting is kept for its return, within a
    // bound.
    if (s->account.isEmpty() && !s->loggedInElsewhere) {
        sessions.erase(s->signature);
        return;
    }
    s->lastSeen = ++sessionClock;
    std::size_t away = 0;
    for (const auto &entry : sessions)
        away += entry.second->openConnections == 0;
    while (away > kKeptAwaySessions) {
        auto oldest = sessions.end();
        for (auto it = sessions.begin(); it != sessions.end(); ++it) {
            if (it->second->openConnections == 0
                && (oldest == sessions.end() || it->second->lastSeen < oldest->second->lastSeen))
                oldest = it;
        }
        sessions.erase(oldest);
        --away;
    }
}

DevServer::Impl::ConnectionPtr DevServer::Impl::connectionOf(const Session &s) const
{
    // The newest: an older one of the same session is a link its client has
    // already given up.
    for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
        if (it->second->session.get() == &s)
            return it->second;
    }
    return nullptr;
}

void DevServer::Impl::tellLoggedInElsewhere(const ConnectionPtr &c)
{
    c->session->loggedInElsewhere = true;
    c->session->noticeConnection = c->id;
    LoginOfflineNotifyResponseMsg notice;
    notice.set_notify_offline_msg(utf8(QStringLiteral("您的账号在其他地方登录")));
    send(c, notice);
}

void DevServer::Impl::heardFrom(const ConnectionPtr &c)
{
    // Frames are read in order on this thread: one read now came after the
    // notice was written, so the client was there to take it.
    Session *s = c->session.get();
    if (s && s->loggedInElsewhere && s->noticeConnection == c->id) {
        s->loggedInElsewhere = false;
        s->noticeConnection = 0;
    }
}

void DevServer::Impl::onLogin(const ConnectionPtr &c, const LoginRequestMsg &m)
{
    Session &session = *c->session;
    if (m.login_type() == 1) { // logout: no answer
        session.account.clear();
        return;
    }
    if (m.login_type() != 0)
        return;
    VerifyResponseMsg verify;
    const QString account = QString::fromStdString(m.account());
    const DemoAccount *a = data.findAccount(account);
    if (data.refusedVersions.contains(QString::fromStdString(m.client_version()))) {
        verify.set_result(0);
        verify.set_error_des(10001);
        send(c, verify);
        return;
    }
    if (!a || QString::fromStdString(m.pswd()) != passwordDigest(a->password)) {
        verify.set_result(0);
        verify.set_error_des(10013);
        send(c, verify);
        return;
    }
    // The same account in another session is told it was logged in
    // elsewhere: at once on its newest connection, and again on its next
    // one until it has shown it is alive where it was told.
    for (const auto &entry : sessions) {
        Session &other = *entry.second;
        if (&other == &session || other.account != account)
            continue;
        other.account.clear();
        other.loggedInElsewhere = true;
        other.noticeConnection = 0;
        if (const ConnectionPtr there = connectionOf(other))
            tellLoggedInElsewhere(there);
    }
    session.account = account;
    session.userid = a->userid;
    verify.set_result(1);
    verify.set_userid(a->userid);
    verify.set_name(utf8(a->name));
    verify.set_mail(utf8(a->mail));
    verify.set_mobile(utf8(a->mobile));
    verify.set_qq(utf8(a->qq));
    verify.set_dbkey(1);
    verify.set_sex(utf8(a->sex));
    verify.set_icon(utf8(a->icon));
    verify.set_zodiac(utf8(a->zodiac));
    verify.set_nickname(utf8(a->nickname));
    verify.set_dl_url(utf8(a->dlUrl));
    send(c, verify);

    UserDataResponseMsg userData;
    userData.set_code_result(1);
    for (const DemoClassRef &ref : a->classes)
        fillClassInfo(userData.add_class_info_list(), data.classes.value(ref.classId), ref.power);
    send(c, userData);
}

// Login, heartbeat, IM registration.
bool DevServer::Impl::handleAccount(const ConnectionPtr &c, const google::protobuf::Message &message)
{
    if (const auto *m = dynamic_cast<const LoginRequestMsg *>(&message)) {
        onLogin(c, *m);
    } else if (const auto *m = dynamic_cast<const HeartBeatRequest *>(&message)) {
        HeartBeatResponse r;
        r.set_userid(m->userid());
        for (int classId : m->classid()) {
            ClassStatusMsg *s = r.add_classstatuslist();
            s->set_classid(classId);
            const auto it = classes.find(classId);
            s->set_onlinenum(it == classes.end() ? 0 : it->second.online);
            s->set_status(it == classes.end() ? 0 : it->second.status);
        }
        send(c, r);
    } else if (dynamic_cast<const RegistNeteaseRequest *>(&message)) {
        RegistNeteaseResponse r;
        r.set_result(1);
        send(c, r);
    } else {
        return false;
    }
    return true;
}

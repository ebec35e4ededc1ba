// The account service's accounts: login, logout, heartbeat and IM
// registration (see DevServer.cpp for the list of files).

#include "DevServerParts.h"

void DevServer::Impl::onLogin(const ConnectionPtr &c, const LoginRequestMsg &m)
{
    if (m.login_type() == 1) { // logout: no answer
        c->account.clear();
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
    // The same account on another connection is told it was logged in elsewhere.
    for (const auto &entry : connections) {
        const ConnectionPtr &other = entry.second;
        if (other != c && other->account == account) {
            LoginOfflineNotifyResponseMsg notice;
            notice.set_notify_offline_msg(utf8(QStringLiteral("您的账号在其他地方登录")));
            send(other, notice);
            other->account.clear();
        }
    }
    c->account = account;
    c->userid = a->userid;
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

#pragma once

// A chat window's world without the main window: the signed-in user 100002
// ("李同学") logged in to the scripted IM stand-in, the friend 100001
// ("王老师", remark "数学王老师") online as a peer.

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "ChatFormTestSupport.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/ChatForm.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_info.h"
#include "IMtool/module/nim_client_tlak.h"
#include "LoginFormTestSupport.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/fake/NimImScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/service/NimService.h"
#include "support/QxTestEnv.h"

class ChatFormFixture : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        ClientProtocol::registerMetaTypes();
        // Clears what earlier tests left in the script, so the accounts below and the recorded
        // calls start from nothing; the login information is blanked the same way, to empty
        // credentials and the initial status.
        nim::NimScript::reset();
        IMLoginInformation::instance()->setLogin(std::string(), std::string());
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
        // The singleton in place before the test is kept here and restored in TearDown, so every
        // test works on a session of its own.
        m_oldSession = UserSelf::instance();
        session = std::make_shared<UserSelf>();
        UserSelf::setInstance(session);
        session->setIdText(QStringLiteral("100002"));
        session->setNickname(QStringLiteral("李同学"));
        nim::UserNameCard own("100002");
        own.setName("李同学");
        nim::UserNameCard teacher("100001");
        teacher.setName("王老师");
        // Accounts and the friendship must be in the script before DoLogin, which signs in with
        // this same id and password.
        nim::NimScript::addAccount("100002", "pw", own);
        nim::NimScript::addAccount("100001", "pw", teacher);
        nim::NimImScript::addFriendship("100002", "100001", "数学王老师");
        // Set up in this order, which TearDown reverses.
        nim_varorudez::QXLoginManager::InitClient();
        nim_varorudez::QXTalkManager::InitTalk();
        nim_varorudez::QXLoginManager::DoLogin("100002", "pw");
        // ASSERT here stops the test when the scripted login has not finished or has left the
        // program offline.
        ASSERT_TRUE(nim::NimScript::waitIdle());
        ASSERT_TRUE(nim::NimScript::programOnline());
    }

    void TearDown() override
    {
        // Objects the test released with deleteLater are destroyed while the IM managers and the
        // session still exist; the second flush below catches any released during shutdown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nim_varorudez::QXTalkManager::UninitTalk();
        nim_varorudez::QXLoginManager::UninitClient();
        nim::ShutdownService();
        session->shutdownNetwork();
        UserSelf::setInstance(m_oldSession);
        session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QxTempDirTest::TearDown();
    }

    // Matches the friend scripted in SetUp, remark included, so windows opened with it belong to
    // that friendship.
    static ClientProtocol::Friendinfo teacherInfo()
    {
        ClientProtocol::Friendinfo info;
        info.nickname = QStringLiteral("王老师");
        info.signature = QStringLiteral("好好学习");
        info.accid = QStringLiteral("100001");
        info.remark = QStringLiteral("数学王老师");
        return info;
    }

    // A window for the teacher whose first history answer has come.
    std::unique_ptr<ChatForm> openChat(const ClientProtocol::Friendinfo &info = teacherInfo())
    {
        // Building the window starts its first history request; waitIdle lets the script answer
        // and processEvents delivers the answer to the window. EXPECT stands here because gtest's
        // ASSERT only works in functions returning void.
        auto chat = std::make_unique<ChatForm>(info);
        EXPECT_TRUE(nim::NimScript::waitIdle());
        QCoreApplication::processEvents();
        return chat;
    }

    QString writePicture(const QString &name, int w, int h, const char *format = "PNG")
    {
        // The path is returned even when saving fails, with the failure recorded against the test.
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, format)) << name.toStdString();
        return file;
    }

    // The arguments of the program's requests of this op, in order.
    static std::vector<Json::Value> argsOf(const std::string &op)
    {
        std::vector<Json::Value> out;
        for (const nim::NimCall &c : nim::NimScript::calls()) {
            // Only this op's requests from the program client count, so calls on the peer's side
            // of the script never appear.
            if (c.op != op || c.client != nim::kProgramClient)
                continue;
            Json::Value v;
            nim::json::parseObject(c.args, &v);
            out.push_back(v);
        }
        return out;
    }

    // What the window sent, in order: "text:<body>" or "image:<path>".
    static std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        for (const Json::Value &v : argsOf("nim_talk_send_msg")) {
            const Json::Value &m = v["msg"];
            // Type 0 is read as text by its body; every other type is reported as an image by its
            // local file path.
            if (m["msg_type"].asInt() == 0)
                out.push_back("text:" + m["msg_body"].asString());
            else
                out.push_back("image:" + m["local_res_path"].asString());
        }
        return out;
    }

    std::shared_ptr<UserSelf> session;

private:
    std::shared_ptr<UserSelf> m_oldSession;
};

// The names of the images in a view's document, in order.
inline QStringList imageNames(const QTextEdit *view)
{
    QStringList out;
    // Adjacent identical images form one fragment with one character each, so the name is added
    // once per character: two copies of one picture side by side give the name twice.
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().isImageFormat())
                for (int i = 0; i < f.length(); ++i)
                    out << f.charFormat().toImageFormat().name();
        }
    return out;
}

inline QSize imageSize(const QTextEdit *view, const QString &name)
{
    // The picture is looked up as the document's image resource under the name taken as a URL; a
    // missing resource yields a null image, whose size is 0 by 0.
    return view->document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().size();
}

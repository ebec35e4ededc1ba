#include "DemoHeads.h"

#include "DemoData.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimFileHost.h"
#include "platform/nim/service/NimImRules.h"
#include "platform/nim/service/NimService.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include <json/json.h>

#include <string>

namespace {

constexpr int kSide = 96;

// A head and shoulders in a lighter tint on the account's colour: the
// background stays plain at the sides, so a look at one pixel there tells
// whose picture a window shows.
QImage headPicture(const QColor &colour)
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour.lighter(160));
    p.drawEllipse(QPointF(kSide * 0.5, kSide * 0.4), kSide * 0.18, kSide * 0.18);
    p.drawEllipse(QPointF(kSide * 0.5, kSide * 1.0), kSide * 0.32, kSide * 0.3);
    return image;
}

// A book on the class's colour.
QImage classPicture(const QColor &colour)
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(colour.lighter(170));
    p.drawRect(QRectF(kSide * 0.3, kSide * 0.25, kSide * 0.4, kSide * 0.5));
    p.setBrush(colour.darker(130));
    p.drawRect(QRectF(kSide * 0.48, kSide * 0.25, kSide * 0.04, kSide * 0.5));
    return image;
}

} // namespace

const char *DemoHeads::serviceAccount()
{
    return "qxservice";
}

QString DemoHeads::noticeText()
{
    return QStringLiteral("欢迎来到本地课堂：今天的课已经排好，双击班级即可进入。");
}

QColor DemoHeads::colourOf(const QString &key)
{
    // The hue follows the key's digest, so every run and every test gives
    // the same colour; saturation and value stay where white text and the
    // round frame read well.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    const int hue = int((quint8(digest.at(0)) << 8 | quint8(digest.at(1))) % 360);
    return QColor::fromHsv(hue, 170, 200);
}

bool DemoHeads::install(DemoData *data, nim::NimService &service, QString *error)
{
    nim::NimFileHost &host = service.fileHost();
    if (!host.start()) {
        *error = QStringLiteral("the file host does not start");
        return false;
    }
    QTemporaryDir made;
    if (!made.isValid()) {
        *error = QStringLiteral("no temporary folder for the pictures");
        return false;
    }
    // key -> served address
    QMap<QString, QString> urls;
    auto serve = [&](const QString &key, const QImage &image) {
        const QString path = QDir(made.path()).filePath(QString::number(urls.size()) + QStringLiteral(".png"));
        std::string url;
        std::string md5;
        if (!image.save(path, "PNG") || !host.store(path, &url, &md5)) {
            *error = QStringLiteral("the picture of %1 cannot be stored").arg(key);
            return false;
        }
        urls.insert(key, QString::fromStdString(url));
        return true;
    };

    QSet<QString> people;
    for (const DemoAccount &a : data->accounts)
        people.insert(QString::number(a.userid));
    service.locked([&](nim::NimState &state) {
        for (const auto &entry : state.data.accounts)
            people.insert(QString::fromStdString(entry.first));
    });
    people.insert(QLatin1String(serviceAccount()));
    for (const QString &who : people) {
        if (!serve(who, headPicture(colourOf(who))))
            return false;
    }
    for (const DemoClass &c : data->classes) {
        const QString key = QStringLiteral("class:%1").arg(c.id);
        if (!serve(key, classPicture(colourOf(key))))
            return false;
    }

    for (DemoAccount &a : data->accounts)
        a.icon = urls.value(QString::number(a.userid));
    for (DemoClass &c : data->classes)
        c.icon = urls.value(QStringLiteral("class:%1").arg(c.id));
    service.locked([&](nim::NimState &state) {
        nim::NimData &d = state.data;
        // The service account is part of the demo IM data; it is made here
        // when a data file left it out.
        nim::NimAccount &notices = d.accounts[serviceAccount()];
        if (notices.accid.empty()) {
            notices.accid = serviceAccount();
            notices.card = nim::UserNameCard(serviceAccount());
            notices.card.setName("课堂通知");
        }
        for (auto &entry : d.accounts)
            entry.second.card.setIcon(urls.value(QString::fromStdString(entry.first)).toStdString());
        for (auto &room : d.chatroom.rooms) {
            for (auto &member : room.second.members) {
                if (member.second.info.avatar.empty())
                    member.second.info.avatar = urls.value(QString::fromStdString(member.first)).toStdString();
            }
        }
    });
    return true;
}

void DemoHeads::queueNotices(const DemoData &data, nim::NimService &service)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    service.locked([&](nim::NimState &state) {
        nim::NimData &d = state.data;
        const auto from = d.accounts.find(serviceAccount());
        Json::Value attach(Json::objectValue);
        attach["Text"] = noticeText().toStdString();
        attach["Img"] = from == d.accounts.end() ? std::string() : from->second.card.icon();
        attach["URL"] = "";
        for (const DemoAccount &a : data.accounts) {
            const std::string receiver = std::to_string(a.userid);
            if (!d.accounts.count(receiver))
                continue;
            nim::SysMessage m;
            m.msg_type = nim::kNIMSysMsgTypeCustomP2PMsg;
            m.receiver = receiver;
            m.from_account = serviceAccount();
            m.attach = nim::json::write(attach);
            m.msg_time = now;
            // Kept for the receiver's next sign-in, which delivers it as a
            // message that has just come.
            const nim::SysMessage &stored = nim::storeSysmsg(d, m);
            d.im.waitingSysmsgs[receiver].push_back(stored.msg_id);
        }
    });
}

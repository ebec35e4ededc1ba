// Contact code of the main panel that nothing in the program reaches: the
// contact groups, the group builder and the stored own picture. It is built
// and tested on its own.
#include "Form/MainForm.h"

#include <QDir>
#include <QImage>
#include <QListWidgetItem>
#include <QNetworkReply>

#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "Chat/BuildGroup.h"
#include "Form/NoCourseMember.h"
#include "ui_MainForm.h"

namespace {
// A head picture larger than this is no head picture.
const qint64 kMaxPictureBytes = 2 * 1024 * 1024;
} // namespace

void MainForm::loadContactGroups()
{
    const QStringList titles{QStringLiteral("我的好友"), QStringLiteral("我的老师"), QStringLiteral("我的同学")};
    for (int mode = 0; mode < titles.size(); ++mode) {
        myTreeItem *group = addGroup(ui->listWidget_friendList, titles.at(mode));
        auto *panel = new NoCourseMember;
        panel->showPanel(mode);
        group->addWidget(panel);
    }
}

void MainForm::slot_showBuildGroupFrom()
{
    if (buildGroup) {
        buildGroup->hide();
        buildGroup->deleteLater();
    }
    buildGroup = new BuildGroup(nullptr);
    // Modal without a nested event loop, as the panel's other windows.
    buildGroup->setWindowModality(Qt::ApplicationModal);
    buildGroup->show();
}

BuildGroup *MainForm::buildGroupWindow() const
{
    return buildGroup;
}

void MainForm::replyFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;
    // Only a picture is kept, written as the PNG its name says.
    const QByteArray data = reply->read(kMaxPictureBytes + 1);
    QImage picture;
    if (data.size() > kMaxPictureBytes || !picture.loadFromData(data))
        return;
    if (!QDir().mkpath(QStringLiteral("FriendIcon")) || !picture.save(QStringLiteral("./FriendIcon/my.png"), "PNG"))
        return;
    ui->label_headImage->setStyleSheet(
        QStringLiteral("border-radius:2px;border-image: url(%1);").arg(QStringLiteral("./HeadMask/my.png")));
}

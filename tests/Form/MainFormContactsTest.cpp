// Contact code of the main panel that nothing in the program reaches: the
// contact groups, the group builder and the stored own picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QToolButton>

#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "Chat/BuildGroup.h"
#include "Form/NoCourseMember.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "support/LoopbackHttpServer.h"

namespace {

using MainFormContactsTest = MainFormTest;

// Each added group shows one of three titles and holds a single empty-state panel. Of that panel's
// three sub-panels, only the one whose index matches the group's position is shown.
TEST_F(MainFormContactsTest, ContactGroupsEachHoldTheirEmptyStatePanel)
{
    auto form = makeForm();
    auto *list = child<myTreeWidget>(form.get(), "listWidget_friendList");
    // Counts the existing rows first, because loadContactGroups appends three groups after
    // whatever the list already holds.
    const int before = list->count();
    form->loadContactGroups();
    ASSERT_EQ(list->count(), before + 3);
    const QStringList titles{QStringLiteral("我的好友"), QStringLiteral("我的老师"), QStringLiteral("我的同学")};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        auto *group = qobject_cast<myTreeItem *>(list->itemWidget(list->item(before + mode)));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->findChild<QToolButton *>(QStringLiteral("toolButton"))->text(), titles.at(mode));
        const QList<NoCourseMember *> panels = entriesOf<NoCourseMember>(group);
        ASSERT_EQ(panels.size(), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(panels.at(0)->panels().at(i)->isHidden(), i != mode);
    }
}

// Each call builds a new application-modal builder. The one it replaces is deleted later, so
// posted deletions are flushed before checking it, and destroying the form takes the current
// builder with it.
TEST_F(MainFormContactsTest, TheGroupBuilderIsFreshAndModalEachTime)
{
    auto form = makeForm();
    form->slot_showBuildGroupFrom();
    QPointer<BuildGroup> first = form->buildGroupWindow();
    ASSERT_TRUE(first);
    form->slot_showBuildGroupFrom();
    QPointer<BuildGroup> second = form->buildGroupWindow();
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->windowModality(), Qt::ApplicationModal);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    form.reset();
    EXPECT_TRUE(second.isNull());
}

// Serves a picture, an HTML page and a 404 whose body is a valid PNG. Only the successful picture
// reply may be written to the stored path; a failed status is refused even though its body
// decodes.
TEST_F(MainFormContactsTest, OnlyADownloadedPictureIsStoredAsFriendIconMyPng)
{
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    http.serve(QStringLiteral("/picture"), pngBytes(QSize(8, 8), Qt::red));
    http.serve(QStringLiteral("/text"), QByteArrayLiteral("<html>not a picture</html>"), "text/html");
    LoopbackHttpServer::Reply missing;
    missing.status = 404;
    missing.body = pngBytes(QSize(8, 8), Qt::blue);
    http.setReply(QStringLiteral("/missing"), missing);

    auto form = makeForm();
    QNetworkAccessManager net;
    auto fetch = [&](const QString &path) {
        QPointer<QNetworkReply> reply = net.get(QNetworkRequest(QUrl(http.url(path))));
        QNetworkReply *raw = reply.data();
        // The raw pointer is captured because the QPointer clears once the panel deletes the
        // reply; the form is the connection's context object, so the handler does not run after
        // the form is gone.
        QObject::connect(raw, &QNetworkReply::finished, form.get(), [&form, raw] { form->replyFinished(raw); });
        // The panel releases the reply it was handed.
        EXPECT_TRUE(waitUntil([&reply] { return reply.isNull(); }));
    };
    const QString stored = QStringLiteral("FriendIcon/my.png");
    for (const QString &path : {QStringLiteral("/text"), QStringLiteral("/missing")}) {
        SCOPED_TRACE(path.toStdString());
        fetch(path);
        EXPECT_FALSE(QFile::exists(stored));
    }
    fetch(QStringLiteral("/picture"));
    const QImage image(stored);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    form->replyFinished(nullptr); // nothing happens
}

} // namespace

/*
 * Tests LoginComboBox, an editable combo whose drop-down is a QListWidget holding one
 * LoginNameItem widget per account row. They check that only a left press followed by a release
 * chooses a row, that rows have fixed sizes and are wired into the list, that the delete button
 * appears only on hover, and that bad indexes are ignored. With a memory secret store behind
 * NamePasswordInformation, they also check that deleting a row removes exactly that account before
 * signal_deleteItem reaches a slot that rebuilds the list.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "CustomControls/LoginComboBox.h"
#include "CustomControls/LoginNameItem.h"
#include "InformationHanding/NamePasswordInformation.h"
#include "platform/secrets/fake/MemorySecretStore.h"
#include "support/QxTestEnv.h"

using qxsecrets::MemorySecretStore;
using qxsecrets::SecretStore;

namespace {

// Deferred deletes run only when DeferredDelete events are delivered, which this call forces
// outside a running loop; processEvents then handles whatever else is queued.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Sends a bare Enter or Leave event straight to the widget, so hover handling runs without moving
// the real pointer.
void sendEnterLeave(QWidget *w, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(w, &event);
}

// One mouse sequence on a row. When press is false, no press is sent and pressButton is not used.
struct SelectCase {
    const char *name;
    bool press;
    Qt::MouseButton pressButton;
    Qt::MouseButton releaseButton;
    bool selects;
};

} // namespace

TEST(LoginComboBox, PressAndReleaseChooseARowOnlyAfterALeftPress)
{
    const SelectCase cases[] = {
        {"left press, left release", true, Qt::LeftButton, Qt::LeftButton, true},
        {"left press, right release", true, Qt::LeftButton, Qt::RightButton, true},
        {"right press, right release", true, Qt::RightButton, Qt::RightButton, false},
        {"right press, left release", true, Qt::RightButton, Qt::LeftButton, false},
        {"release without a press", false, Qt::NoButton, Qt::LeftButton, false},
    };
    for (const SelectCase &c : cases) {
        SCOPED_TRACE(c.name);
        LoginComboBox picker;
        picker.addNameItem(QStringLiteral("alice"));
        picker.addNameItem(QStringLiteral("bob"));
        picker.show();
        // Typed text that stays only if no row gets chosen.
        picker.setEditText(QStringLiteral("typed"));
        picker.showPopup();
        ASSERT_TRUE(picker.view()->isVisible());

        LoginNameItem *row = picker.nameItems().at(1);
        if (c.press)
            QTest::mousePress(row, c.pressButton, Qt::NoModifier, QPoint(20, 10));
        QTest::mouseRelease(row, c.releaseButton, Qt::NoModifier, QPoint(20, 10));

        EXPECT_EQ(picker.currentText(), c.selects ? QStringLiteral("bob") : QStringLiteral("typed"));
        // The popup closes exactly when a row is chosen.
        EXPECT_EQ(picker.view()->isVisible(), !c.selects);

        // The flag is spent: a second release alone chooses nothing.
        picker.setEditText(QStringLiteral("again"));
        QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        EXPECT_EQ(picker.currentText(), QStringLiteral("again"));
        // Closes the popup before the picker goes out of scope at the end of the iteration.
        picker.hidePopup();
    }
}

TEST(LoginComboBox, RowsAreInstalledInTheDropDown)
{
    LoginComboBox picker;
    EXPECT_TRUE(picker.isEditable());
    // The list widget is both the popup's view and the source of the combo's model.
    EXPECT_EQ(picker.view(), picker.listWidget());
    EXPECT_EQ(picker.model(), picker.listWidget()->model());
    picker.addNameItem(QStringLiteral("alice"));
    picker.addNameItem(QStringLiteral("bob"));

    QListWidget *list = picker.listWidget();
    ASSERT_EQ(list->count(), 2);
    for (int i = 0; i < 2; ++i) {
        // Each row is 231×36 in the list, and its widget is 228×36.
        EXPECT_EQ(list->item(i)->sizeHint(), QSize(231, 36));
        EXPECT_EQ(list->itemWidget(list->item(i)), picker.nameItems().at(i));
    }
    EXPECT_EQ(picker.nameItems().at(1)->text(), QStringLiteral("bob"));
    EXPECT_EQ(picker.nameItems().at(0)->size(), QSize(228, 36));
}

TEST(LoginComboBox, DeleteButtonShowsOnlyWhileThePointerIsInside)
{
    LoginComboBox picker;
    picker.addNameItem(QStringLiteral("alice"));
    LoginNameItem *row = picker.nameItems().at(0);
    QWidget *button = row->deleteButton();
    EXPECT_TRUE(button->isHidden());

    sendEnterLeave(row, QEvent::Enter);
    EXPECT_FALSE(button->isHidden());
    // While hovered, the row's background is transparent; on leave it returns to grey.
    EXPECT_EQ(row->styleSheet(), QStringLiteral("background:transparent;"));

    sendEnterLeave(row, QEvent::Leave);
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(row->styleSheet(), QStringLiteral("background:#e4e7eb;"));

    picker.addNameItem(QStringLiteral("bob"));
    EXPECT_TRUE(picker.nameItems().at(1)->deleteButton()->isHidden());
}

TEST(LoginComboBox, SelectNameItemIgnoresIndexesThatNameNoRow)
{
    LoginComboBox picker;
    picker.setEditText(QStringLiteral("typed"));
    // With no rows, index 0 names no row and is ignored.
    picker.selectNameItem(0);
    EXPECT_EQ(picker.currentText(), QStringLiteral("typed"));

    picker.addNameItem(QStringLiteral("alice"));
    for (int index : {-1, 1, 7}) {
        picker.setEditText(QStringLiteral("typed"));
        picker.selectNameItem(index);
        EXPECT_EQ(picker.currentText(), QStringLiteral("typed")) << index;
    }
    picker.selectNameItem(0);
    EXPECT_EQ(picker.currentText(), QStringLiteral("alice"));
}

class LoginComboBoxStoreTest : public QxTempDirTest
{
protected:
    // Created once and never deleted, because the login store keeps the first secret store it was
    // given for the whole process.
    static MemorySecretStore *secrets()
    {
        // The process-wide login store keeps the secret store it was made with.
        static auto *store = new MemorySecretStore;
        return store;
    }

    void SetUp() override
    {
        QxTempDirTest::SetUp();
        // Installed before instance(), so that a login store made here is built on the memory
        // store.
        SecretStore::setInstance(secrets());
        store = NamePasswordInformation::instance();
        for (const QString &id : {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")})
            store->writeSqliteData(id, QStringLiteral("pw-") + id);
        // Reloads loginIdList from the store after the three writes.
        store->readSqliteDate();
    }

    NamePasswordInformation *store = nullptr;
};

TEST_F(LoginComboBoxStoreTest, DeletingARowForgetsExactlyThatAccountBeforeTheSignal)
{
    ASSERT_EQ(store->loginIdList.size(), 3);
    const QStringList before = store->loginIdList;
    const QString victim = before.at(1);

    LoginComboBox picker;
    for (const QString &id : before)
        picker.addNameItem(id);
    picker.show();
    picker.showPopup();

    QStringList seenInSlot;
    int signals_ = 0;
    // The slot reads the store when the signal fires, so seenInSlot shows whether the account was
    // already gone at that moment.
    QObject::connect(&picker, &LoginComboBox::signal_deleteItem, &picker, [&] {
        // What the login window does: reload from the store and rebuild.
        ++signals_;
        store->readSqliteDate();
        seenInSlot = store->loginIdList;
        picker.clear();
        for (const QString &id : qAsConst(seenInSlot))
            picker.addNameItem(id);
    });

    QPointer<LoginNameItem> row = picker.nameItems().at(1);
    // Shows the delete button, as hovering the row would.
    sendEnterLeave(row, QEvent::Enter);
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    // Runs the deferred deletion of the removed row, so the QPointer can be checked.
    flushDeferredDeletes();

    EXPECT_EQ(signals_, 1);
    QStringList expected = before;
    expected.removeAll(victim);
    EXPECT_EQ(seenInSlot, expected);
    // Only the deleted account's secret is gone; the others remain.
    EXPECT_FALSE(secrets()->contains(victim));
    EXPECT_TRUE(secrets()->contains(expected.at(0)));
    EXPECT_TRUE(row.isNull());
    EXPECT_FALSE(picker.view()->isVisible());

    // After the rebuild, the combo and its row widgets hold the two remaining accounts in store
    // order, each row widget installed on its item.
    ASSERT_EQ(picker.count(), 2);
    ASSERT_EQ(picker.nameItems().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(picker.nameItems().at(i)->text(), expected.at(i));
        EXPECT_EQ(picker.listWidget()->itemWidget(picker.listWidget()->item(i)), picker.nameItems().at(i));
    }
}

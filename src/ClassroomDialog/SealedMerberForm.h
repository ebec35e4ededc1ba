#pragma once

#include <memory>

#include <QList>

#include "CommunicationWithServer/ClientProtocol.h"
#include "CustomControls/BaseDialog.h"

namespace Ui {
class SealedMerberForm;
}
class QStandardItem;
class QStandardItemModel;

// The blacklist of a class: one row per member banned from entering, with a
// tick box, the nickname and the date and time the ban began. "解除选中"
// lifts the ban of every ticked row and closes the dialog.
//
// Rows arrive only through the class session's Signal_DisIDIP, which may be
// emitted on the link's thread; each delivery replaces the rows. A row's
// column-0 item carries the member's id (Qt::UserRole), so a row and its id
// never part. A row whose lift could not be sent stays, and the dialog
// stays open saying so.
//
// The dialog deletes itself when it closes.
//
// The IP half (a second model and list, and their handlers) belongs to a
// second tab that the form does not have; nothing reaches it.
class SealedMerberForm : public BaseDialog
{
    Q_OBJECT
public:
    explicit SealedMerberForm(QWidget *parent = nullptr);
    ~SealedMerberForm() override;

    // The ids of the rows, top down.
    QList<INTUSERID> bannedIds() const { return m_idList; }

public slots:
    void slot_checkBoxStateChangedID(QStandardItem *item);
    void slot_checkBoxStateChangedIP(QStandardItem *item);
    void on_checkBox_ID_clicked(bool checked);
    void on_pushButton_cancel_clicked();
    void slot_setValueID(int value);
    void slot_setRangID(int min, int max);
    void slot_setVerValueID(int value);
    void slot_setValueIP(int value);
    void slot_setRangIP(int min, int max);
    void slot_setVerValueIP(int value);
    void on_pushButton_clearSealed_clicked();
    void slot_DisIDIP(const DisableIDUserList &ids, const DisableIPUserList &ips);
    void slot_changeThemeColor(const QString &color);

private:
    // The IP tab's select-all (no widget calls it).
    void on_checkBox_IP_clicked(bool checked);
    // The ticked rows of one tab leave; false when a lift could not be sent.
    bool liftTickedIds();
    void dropTickedIps();

    QList<INTUSERID> m_idList;
    QList<INTUSERID> m_ipList;
    QStandardItemModel *m_ipModel;
    QStandardItemModel *m_idModel;
    std::unique_ptr<Ui::SealedMerberForm> ui;
};

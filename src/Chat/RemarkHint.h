#pragma once

#include "CommunicationWithServer/ClientProtocol.h"
#include "CustomControls/BaseDialog.h"

class QLineEdit;

// "修改备注": the small dialog in which the user types a friend's remark. It
// opens on the current remark; Enter, Return or "确定" save the text as it
// stands (blanks kept, empty clears the alias) through the IM layer, report
// it with signal_sendchangeRemark and hide. Escape, the close button and
// "取消" only hide it. Its opener places, shows and owns it.
//
// It keeps the friend's account, never the IM layer's records: a friend the
// IM layer no longer knows is not saved, and the popup stays open.
class RemarkHint : public BaseDialog
{
    Q_OBJECT
public:
    RemarkHint(ClientProtocol::Friendinfo info, QWidget *parent = nullptr);
    ~RemarkHint() override;

    QString account() const { return m_accid; }

signals:
    // The record as the popup got it (its old remark) and the new remark.
    void signal_sendchangeRemark(ClientProtocol::Friendinfo info, QString remark);

public slots:
    void slot_changeRemark();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_accid;
    ClientProtocol::Friendinfo m_info;
    QLineEdit *m_edit;
};

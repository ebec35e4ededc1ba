#pragma once

#include <QString>

#include "CustomControls/BaseDialog.h"

namespace Ui {
class MsgHint;
}
class RecPicToRound;

// The notice popup of the IM system messages: a green title "消息提示", the
// sender's picture, the notice text and "查看详情" / "全部忽略".
//
// The text is shown as plain text, the picture is shown without entering the
// head-image cache, and only an http or https detail link is ever opened.
// Closing deletes the popup.
class MsgHint : public BaseDialog
{
    Q_OBJECT
public:
    explicit MsgHint(QWidget *parent = nullptr);
    ~MsgHint() override;

    void setMessage(const QString &text);
    void setHeadImage(const QString &url);
    void setDetailUrl(const QString &url);

    QString message() const;
    QString detailUrl() const { return m_detailUrl; }
    RecPicToRound *headLabel() const;

public slots:
    void slot_check();

private:
    Ui::MsgHint *ui;
    QString m_detailUrl;
};

#pragma once

#include <QWidget>

namespace Ui {
class MsgVerityItem;
}
class RecPicToRound;

// A 189×70 row for a list of friend requests: head image, a line of text and
// a check box. It has no behaviour of its own; its texts are plain text.
class MsgVerityItem : public QWidget
{
    Q_OBJECT
public:
    explicit MsgVerityItem(QWidget *parent = nullptr);
    ~MsgVerityItem() override;

    void setText(const QString &text);
    QString text() const;
    RecPicToRound *headLabel() const;

private:
    Ui::MsgVerityItem *ui;
};

#pragma once

#include "CustomControls/BaseDialog.h"

#include <QPointer>

class BaseTipWidget;

namespace Ui {
class EditNocticeFrom;
}

// The small dialog in which a teacher or assistant writes a new class notice
// of at most 50 characters (UTF-16 units, line breaks included) and
// publishes it. A longer text is refused with a message box inside the
// dialog, which keeps the text for correction.
class EditNocticeFrom : public BaseDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxNoticeLength = 50;

    explicit EditNocticeFrom(QWidget *parent = nullptr);
    ~EditNocticeFrom() override;

    // The refusal box of the last over-long publish (null before).
    BaseTipWidget *refusalBox() const;

signals:
    void signal_noticeMsg(QString text);

public slots:
    void slot_noticeMsg();
    void slot_changeThemeColor(const QString &color);

private:
    Ui::EditNocticeFrom *ui;
    QPointer<BaseTipWidget> m_refusal;
};

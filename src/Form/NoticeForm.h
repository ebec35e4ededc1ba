#pragma once

#include <QPointer>
#include <QWidget>

class EditNocticeFrom;

namespace Ui {
class NoticeForm;
}

// The class notice bar at the top of the lesson's chat page: one 32-pixel
// line that grows to 90 pixels under the mouse, where an assistant or
// teacher of the class also gets the edit button. The editor it opens is its
// own: a second edit replaces it and the bar's end deletes it. Notices are
// shown as plain text.
class NoticeForm : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeForm(QWidget *parent = nullptr);
    ~NoticeForm() override;

    void setNotice(const QString &text);
    QString noticeText() const;

    EditNocticeFrom *editor() const;
    bool isEditButtonShown() const;

signals:
    void signal_noticeMsg(QString text);

public slots:
    void slot_edit();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setBarHeight(int height);
    static bool mayEditNotice();

    Ui::NoticeForm *ui;
    QPointer<EditNocticeFrom> noticeEditor;
};

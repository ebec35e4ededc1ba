#pragma once

#include <QList>
#include <QWidget>

namespace Ui {
class NoCourseMember;
}
class QButtonGroup;

// The empty-state panel of a list group: one of three hints ("您没有加入报名
// 任何课程", "您没有收藏任何课程", "您最近没有学习任何课程"), each with a link
// button.
class NoCourseMember : public QWidget
{
    Q_OBJECT
public:
    explicit NoCourseMember(QWidget *parent = nullptr);
    ~NoCourseMember() override;

    // Shows panel index (0..2) and hides the others; any other index hides
    // all three.
    void showPanel(int index);

    QList<QWidget *> panels() const { return m_panels; }

public slots:
    void slot_buttonClicked(int id);

private:
    Ui::NoCourseMember *ui;
    QList<QWidget *> m_panels;
    QButtonGroup *m_buttons;
};

#pragma once

#include <QWidget>

#include "CommunicationWithServer/ClientProtocol.h"

namespace Ui {
class ClassItem;
}

// One class card of the main window's class groups: the class picture, its
// title ("course  class班", shortened past 14 characters), and a "Live"
// badge while the lesson is on. A double click (any button) hands the class
// record, carrying the signed-in user's id, to the main window and then sends
// a heartbeat. Presses and releases stay with the card.
class ClassItem : public QWidget
{
    Q_OBJECT
public:
    explicit ClassItem(ClientProtocol::ClassroomIdentify classroom);
    ~ClassItem() override;

    // Shows the lesson status: 1 shows the "Live" badge, anything else hides
    // it. The online number is not shown.
    void setClassStatus(int onlineNum, int status);

    const ClientProtocol::ClassroomIdentify &classroom() const { return m_classroom; }

    // "CourseName  ClassName班".
    static QString titleOf(const ClientProtocol::ClassroomIdentify &classroom);

signals:
    void signal_loginClassHall(ClientProtocol::ClassroomIdentify classroom);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Ui::ClassItem *ui;
    ClientProtocol::ClassroomIdentify m_classroom;
};

#pragma once

#include <QWidget>

#include "CommunicationWithServer/ClientProtocol.h"

namespace Ui {
class ClassSearchItem;
}

// One row of the main window's search results: a class (its ClassID is not
// 0) or a friend. It shows a small picture and one line of text, lights up
// under the mouse and after a left click, and on a double click hands its
// class or friend record back to the main window.
class ClassSearchItem : public QWidget
{
    Q_OBJECT
public:
    ClassSearchItem(ClientProtocol::ClassroomIdentify classroom, QWidget *parent);
    explicit ClassSearchItem(ClientProtocol::Friendinfo friendInfo);
    ~ClassSearchItem() override;

    // The row's text, and its picture cached under that text. The text is
    // the user's or a server's: the cache derives the file name from it.
    void setItemInfo(const QString &text, const QString &url);

    bool isClassRow() const { return m_classroom.ClassID != 0; }
    bool isPressed() const { return m_pressed; }
    QString text() const;

signals:
    void signal_findshowFrom(ClientProtocol::ClassroomIdentify classroom);
    void signal_findshowFrom(ClientProtocol::Friendinfo friendInfo);
    void signal_AddGroupItem(ClientProtocol::Friendinfo friendInfo);
    void signal_deleteSeleteItem(ClientProtocol::Friendinfo friendInfo);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setup();
    void setLook(const QString &background);

    Ui::ClassSearchItem *ui;
    ClientProtocol::Friendinfo m_friend;
    ClientProtocol::ClassroomIdentify m_classroom;
    bool m_pressed = false;
};

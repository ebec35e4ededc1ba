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
//
// The rows carry no style sheet of their own until the mouse lights one up:
// whoever holds them gives an ancestor sharedStyleSheet() once, so that a
// list of rows shares one parsed sheet.
class ClassSearchItem : public QWidget
{
    Q_OBJECT
public:
    ClassSearchItem(ClientProtocol::ClassroomIdentify classroom, QWidget *parent);
    explicit ClassSearchItem(ClientProtocol::Friendinfo friendInfo);
    ~ClassSearchItem() override;

    // The look of every row, for the widget that holds them.
    static QString sharedStyleSheet();

    // The row's text, and its picture cached under that text. The text is
    // the user's or a server's: the cache derives the file name from it.
    // A stored picture shows at once; a download starts once the row has
    // stood for pictureDelayMs, so rows that the next keystroke replaces
    // never ask for theirs.
    void setItemInfo(const QString &text, const QString &url);
    static constexpr int pictureDelayMs = 200;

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
    quint64 m_pictureRequest = 0;
};

#pragma once

#include <QWidget>

#include "CommunicationWithServer/ClientProtocol.h"

class QLabel;
class QPushButton;

// The lesson window as the main window uses it until the full lesson window
// replaces it: it keeps the class record, shows the class's title, closes
// by its close button (emitting signal_close(); its owner deletes it), and
// leaves the lesson when it is destroyed.
class ClassHallForm : public QWidget
{
    Q_OBJECT
public:
    explicit ClassHallForm(ClientProtocol::ClassroomIdentify classroom, QWidget *parent = nullptr);
    // Sends the leave request (enter request with status 0) for the class.
    ~ClassHallForm() override;

    const ClientProtocol::ClassroomIdentify &classroom() const { return m_classroom; }

signals:
    void signal_close();

public slots:
    // The close button; the account session also reaches it through
    // signal_closeClassHall when a refused entry's box is closed.
    void on_pushButton_close_clicked();

private:
    ClientProtocol::ClassroomIdentify m_classroom;
    QLabel *m_title;
    QPushButton *m_close;
};

#pragma once

#include "CommunicationWithServer/User.h"

#include <QPointer>
#include <QWidget>

namespace Ui {
class MicSequenceItem;
}

// A row of the lesson's hands-up queue: the member's leading text and, once
// the teacher calls the member onto the microphone, a coloured state text
// (connecting, on the mic, failed) and the microphone marker. Its owner
// drives every state; the row never acts by itself. Names are shown as plain
// text.
class MicSequenceItem : public QWidget
{
    Q_OBJECT
public:
    // The row the lesson window makes: the marker is hidden.
    MicSequenceItem(qint64 id, const QString &name, QWidget *parent = nullptr);
    // From a member record: the marker stays visible.
    explicit MicSequenceItem(const User &user, QWidget *parent = nullptr);
    ~MicSequenceItem() override;

    void setNumber(const QString &text);
    void setConnecting(bool on);
    void setOnMic();
    void setFailed();
    bool isConnecting() const { return connecting; }

    // What the label shows (for the owner's messages and for checks).
    QString shownText() const;
    bool isMarkerShown() const;
    QWidget *marker() const;

    qint64 userId = 0;
    QString userName;
    // A popup over this row, closed and deleted by the two slots.
    QPointer<QWidget> popupWidget;

signals:
    void signal_removeMic(qint64 userId);

public slots:
    void slot_pushButtonClicked();
    void slot_pushButtonGetTop();

private:
    void showState(const QString &suffix, const char *colour);
    void closePopup();

    QString numberText;
    Ui::MicSequenceItem *ui;
    bool connecting = false;
    User user;
};

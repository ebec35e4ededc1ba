#pragma once

#include <memory>
#include <optional>

#include <QPointer>

#include "CommunicationWithServer/ClientProtocol.h"
#include "CustomControls/BaseDialog.h"

namespace Ui {
class ClassSettingForm;
}
class BaseTipWidget;

// The teacher's classroom settings: the five values of the class session's
// lesson setting, whether the computer's own sound goes into the
// microphone stream ("CaptureSound"), and the blacklist.
//
// A rule duration is stored signed: above 0 the rule is on, otherwise off,
// and its length is the absolute value. Save writes back each field as it
// was stored unless its controls were changed, so values the spin boxes
// cannot show (above 99, negative) survive an unchanged Save.
//
// A sound switch made by the options takes effect at once; a close without
// Save puts the switch back as it was before the dialog first changed it.
class ClassSettingForm : public BaseDialog
{
    Q_OBJECT
public:
    explicit ClassSettingForm(QWidget *parent = nullptr);
    ~ClassSettingForm() override;

signals:
    // Every close, before the dialog hides.
    void signalClose();
    // The user confirmed switching the sound on while the class queues for
    // the microphone.
    void signal_closeMic();

public slots:
    void slot_save();
    void on_checkBox_IDIP_clicked();
    void on_radioButton_openMic_clicked();
    void slot_CancelDO();
    void on_radioButton_closeMic_clicked();
    void slot_changeThemeColor(const QString &color);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // What the controls show for a record, and what they give back.
    struct Shown {
        bool sendText, waitTime, btTime, sendFlower;
        int waitMinute, waitSec, micMinute, micSec, sendTime;
    };
    static Shown shownFor(const ClientProtocol::LessonSetting &setting);
    Shown shownNow() const;
    void fill(const Shown &shown);
    ClientProtocol::LessonSetting settingToSave() const;
    // Switches the computer's sound, remembering the state it had first.
    void switchSystemSound(bool on);

    std::unique_ptr<Ui::ClassSettingForm> ui;
    ClientProtocol::LessonSetting m_stored;
    Shown m_opened{};
    std::optional<bool> m_soundBefore;
    bool m_saved = false;
    QPointer<BaseTipWidget> m_confirmBox;
};

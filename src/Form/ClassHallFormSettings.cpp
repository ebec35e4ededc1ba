// The lesson window's classroom settings and answer card. Both buttons stay
// hidden in this program; their slots work for whoever reaches them.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "ClassroomDialog/ClassSettingForm.h"
#include "Form/ScantronSetting.h"

#include <QDebug>

namespace {
const Qt::WindowFlags kPlainFlags = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
} // namespace

void ClassHallForm::on_toolButton_setting_clicked()
{
    if (m_classSettingForm) {
        // The old dialog goes quietly: its close puts back its own sound
        // switch, and this window's pin is handled below.
        QWidget *old = m_classSettingForm.data();
        disconnect(old, nullptr, this, nullptr);
        old->close();
        old->deleteLater();
        m_classSettingForm = nullptr;
    }
    // A window on top would cover the dialog: the pin comes back when the
    // dialog closes.
    if (ui->checkBox_Sticky->isChecked()) {
        setWindowFlags(kPlainFlags);
        show();
    }
    auto *dialog = new ClassSettingForm;
    connect(dialog, &ClassSettingForm::signalClose, this, &ClassHallForm::slot_classhallSettingClose);
    // Modal for the whole program without a nested event loop: deliveries
    // from other threads keep running meanwhile.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    m_classSettingForm = dialog;
    registerPopup(dialog);
}

void ClassHallForm::on_toolButton_answerCard_clicked(bool checked)
{
    delete m_scantronSetting.data();
    if (checked) {
        auto *sheet = new ScantronSetting(this);
        // Held, never shown: hidden explicitly so that showing the window
        // again does not show it.
        sheet->hide();
        m_scantronSetting = sheet;
    }
}

void ClassHallForm::slot_classhallSettingClose()
{
    qWarning().noquote() << QStringLiteral("ClassHallForm::slot_classhallSettingClose 关闭可音视频检测界面");
    ui->textEdit_information->setFocus();
    if (ui->checkBox_Sticky->isChecked()) {
        setWindowFlags(kPlainFlags | Qt::WindowStaysOnTopHint);
        show();
    }
}

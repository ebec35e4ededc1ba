/*
 * Shows a queue row's label as the number text from setNumber plus a coloured state suffix built
 * by showState. setConnecting, setOnMic and setFailed each pick a suffix and a colour.
 * setConnecting(false) only clears the flag and hides the marker, so the last state text stays.
 * Both button slots go through closePopup, which closes the popup and schedules its deletion.
 */
#include "Form/MicSequenceItem.h"

#include "ui_MicSequenceItem.h"

MicSequenceItem::MicSequenceItem(qint64 id, const QString &name, QWidget *parent)
    : QWidget(parent),
      ui(new Ui::MicSequenceItem)
{
    ui->setupUi(this);
    userId = id;
    userName = name;
    ui->label_volNum->hide();
    connecting = false;
}

MicSequenceItem::MicSequenceItem(const User &record, QWidget *parent)
    : QWidget(parent),
      ui(new Ui::MicSequenceItem),
      user(record)
{
    ui->setupUi(this);
    userId = record.id();
    userName = record.name();
    connecting = false;
}

MicSequenceItem::~MicSequenceItem()
{
    delete ui;
}

void MicSequenceItem::setNumber(const QString &text)
{
    // Each state text is built as numberText plus a suffix. Set it before any state, or the suffix
    // follows an empty or old number.
    numberText = text;
    ui->label_numAndName->setText(numberText);
}

void MicSequenceItem::setConnecting(bool on)
{
    if (on) {
        connecting = true;
        showState(QStringLiteral(" 正在连接中..."), "#d72712");
    } else {
        connecting = false;
        ui->label_volNum->hide();
    }
}

void MicSequenceItem::setOnMic()
{
    showState(QStringLiteral(" 连麦中..."), "#3da72e");
    ui->label_volNum->show();
}

void MicSequenceItem::setFailed()
{
    showState(QStringLiteral(" 连麦失败..."), "#00b6f8");
}

QString MicSequenceItem::shownText() const
{
    return ui->label_numAndName->text();
}

bool MicSequenceItem::isMarkerShown() const
{
    return !ui->label_volNum->isHidden();
}

QWidget *MicSequenceItem::marker() const
{
    return ui->label_volNum;
}

void MicSequenceItem::showState(const QString &suffix, const char *colour)
{
    ui->label_numAndName->setText(numberText + suffix);
    ui->label_numAndName->setStyleSheet(
        QStringLiteral("QLabel#label_numAndName{font-size:18px;color:%1;font-family:\"微软雅黑\";}")
            .arg(QLatin1String(colour)));
}

void MicSequenceItem::closePopup()
{
    // popupWidget is a QPointer, so a popup already deleted elsewhere reads as null and is
    // skipped.
    if (!popupWidget)
        return;
    popupWidget->close();
    popupWidget->deleteLater();
    popupWidget = nullptr;
}

void MicSequenceItem::slot_pushButtonClicked()
{
    closePopup();
}

void MicSequenceItem::slot_pushButtonGetTop()
{
    closePopup();
}

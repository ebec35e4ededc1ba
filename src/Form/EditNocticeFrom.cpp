/*
 * Publishes a typed notice. Text within kMaxNoticeLength is emitted as signal_noticeMsg and the
 * dialog closes. Longer text keeps the dialog open and shows a refusal box centred over it, made
 * once and reused.
 */
#include "Form/EditNocticeFrom.h"

#include "ui_EditNocticeFrom.h"

#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/Theme.h"

EditNocticeFrom::EditNocticeFrom(QWidget *parent)
    : BaseDialog(parent),
      ui(new Ui::EditNocticeFrom)
{
    ui->setupUi(this);
    slot_changeThemeColor(currentThemeColor());
    ui->pushButton_Face->hide();
    connect(ui->pushButton_close, &QPushButton::clicked, this, &EditNocticeFrom::close);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &EditNocticeFrom::close);
    connect(ui->pushButton_notice, &QPushButton::clicked, this, &EditNocticeFrom::slot_noticeMsg);
}

EditNocticeFrom::~EditNocticeFrom()
{
    delete ui;
}

BaseTipWidget *EditNocticeFrom::refusalBox() const
{
    return m_refusal.data();
}

void EditNocticeFrom::slot_changeThemeColor(const QString &color)
{
    ui->widget_top->setStyleSheet(
        QStringLiteral(
            "QWidget#widget_top{background:%1;border-top-left-radius:4px;border-top-right-radius:4px;}")
            .arg(color));
}

void EditNocticeFrom::slot_noticeMsg()
{
    const QString text = ui->textEdit->toPlainText();
    // The limit counts UTF-16 units: exactly 50 passes and 51 is refused. Empty text passes and is
    // emitted as it is.
    if (text.size() <= kMaxNoticeLength) {
        emit signal_noticeMsg(text);
        close();
        return;
    }
    // An embedded child box, shown without a nested event loop: this slot
    // may be reached while other work waits on the GUI thread.
    if (!m_refusal)
        m_refusal = new BaseTipWidget(this);
    m_refusal->resize(391, 210);
    // The position is in dialog coordinates, e.g. a 500-wide dialog puts the 391-wide box at x
    // (500 - 391) / 2 = 54.
    m_refusal->move((width() - m_refusal->width()) / 2, (height() - m_refusal->height()) / 2);
    m_refusal->setMessage(QStringLiteral("公告内容多余50字!"));
    m_refusal->show();
    m_refusal->raise();
}

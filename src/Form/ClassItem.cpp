#include "Form/ClassItem.h"

#include <QDebug>
#include <QMouseEvent>

#include "CommunicationWithServer/UserSelf.h"
#include "UiShared/TextCut.h"
#include "ui_ClassItem.h"

ClassItem::ClassItem(ClientProtocol::ClassroomIdentify classroom)
    : QWidget(nullptr)
    , ui(new Ui::ClassItem)
{
    ui->setupUi(this);
    ui->label_time->hide();
    ui->pushButton->hide();

    // The class id names the cached picture; the cache turns it into a
    // file name of its own.
    ui->label_icon->setHeadImage(classroom.icon, QString::number(classroom.ClassID), HeadImageCache::Class);

    const QString title = titleOf(classroom);
    bool cut = false;
    ui->label_courseName->setText(TextCut::shorten(title, 14, 12, QStringLiteral("…"), &cut));
    ui->label_courseName->setToolTip(cut ? title : QString());

    ui->label_onlineNum->hide();
    ui->checkBox->hide();
    ui->checkBox->setChecked(true);

    m_classroom = classroom;
    // The access request that the main window sends with this record takes
    // the user id from it.
    if (const std::shared_ptr<UserSelf> self = UserSelf::instance())
        m_classroom.userid = self->id();
}

ClassItem::~ClassItem()
{
    delete ui;
}

QString ClassItem::titleOf(const ClientProtocol::ClassroomIdentify &classroom)
{
    return classroom.CourseName + QStringLiteral("  ") + classroom.ClassName + QStringLiteral("班");
}

void ClassItem::setClassStatus(int onlineNum, int status)
{
    Q_UNUSED(onlineNum)
    ui->label_onlineNum->hide();
    if (status == 1) {
        ui->label_time->hide();
        ui->pushButton->show();
    } else {
        ui->pushButton->hide();
    }
}

void ClassItem::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ClassItem::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void ClassItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    qWarning().noquote() << QStringLiteral("mouseDoubleClickEvent  双击课程%1").arg(m_classroom.CourseName);
    // Emitted first: the slot may write the access request at once; the
    // heartbeat follows it on the link.
    const ClientProtocol::ClassroomIdentify copy = m_classroom;
    emit signal_loginClassHall(copy);
    if (const std::shared_ptr<UserSelf> self = UserSelf::instance())
        self->SendHeartBeat();
}

void ClassItem::enterEvent(QEvent *event)
{
    setStyleSheet(QStringLiteral("background:#e4e7eb;"));
    QWidget::enterEvent(event);
}

void ClassItem::leaveEvent(QEvent *event)
{
    setStyleSheet(QStringLiteral("background:transparent;"));
    QWidget::leaveEvent(event);
}

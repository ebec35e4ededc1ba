/*
 * Builds one search-result row for a class or a friend: each constructor keeps one record and
 * leaves the other default-built, and both fill the same form with a fixed name and picture. The
 * mouse handlers recolour the row through setLook and emit signals carrying the stored record.
 * setItemInfo puts off picture downloads with a request counter.
 */
#include "UiShared/ClassSearchItem.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

#include "ui_ClassSearchItem.h"

ClassSearchItem::ClassSearchItem(ClientProtocol::ClassroomIdentify classroom, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ClassSearchItem)
    , m_classroom(std::move(classroom))
{
    setup();
}

ClassSearchItem::ClassSearchItem(ClientProtocol::Friendinfo friendInfo)
    : QWidget(nullptr)
    , ui(new Ui::ClassSearchItem)
    , m_friend(std::move(friendInfo))
{
    setup();
}

ClassSearchItem::~ClassSearchItem()
{
    delete ui;
}

QString ClassSearchItem::sharedStyleSheet()
{
    return QStringLiteral(
        "ClassSearchItem QWidget#widget_item{background:transparent;border-bottom:1px solid #d9ddda;}\n"
        "ClassSearchItem QLabel#label_icon{border-image:url(:/OverallControl/Resources/OverallControl/touxiang.png);}\n"
        "ClassSearchItem QLabel#label_name{font-family:\"微软雅黑\";font-size:12px;color:#9d9d9d;}\n");
}

void ClassSearchItem::setup()
{
    ui->setupUi(this);
    // This text and picture show until setItemInfo replaces them.
    ui->label_name->setText(QStringLiteral("【官方】java培训班"));
    ui->label_icon->setPixmaps(QPixmap(QStringLiteral(":/OverallControl/Resources/OverallControl/touxiang.png")),
                               QPixmap(), true);
}

void ClassSearchItem::setItemInfo(const QString &text, const QString &url)
{
    ui->label_name->setText(text);
    // Two rows with one text share one cached picture.
    const quint64 request = ++m_pictureRequest;
    // With no URL, or with a picture already stored for this text, there is nothing to wait for,
    // so the picture loads at once.
    if (url.isEmpty() || QFileInfo(HeadImageCache::fileFor(HeadImageCache::Other, text)).isFile()) {
        ui->label_icon->setHeadImage(url, text, HeadImageCache::Other);
        return;
    }
    // With the row as the timer's context, the lambda is not run once the row is destroyed.
    QTimer::singleShot(pictureDelayMs, this, [this, url, text, request] {
        if (request == m_pictureRequest)
            ui->label_icon->setHeadImage(url, text, HeadImageCache::Other);
    });
}

QString ClassSearchItem::text() const
{
    return ui->label_name->text();
}

void ClassSearchItem::setLook(const QString &background)
{
    ui->widget_item->setStyleSheet(QStringLiteral("background:%1;border-bottom:1px solid #d9ddda;").arg(background));
}

void ClassSearchItem::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A press clears the lit state and hands the friend record to both signals, whatever kind of
    // row this is.
    m_pressed = false;
    emit signal_AddGroupItem(m_friend);
    emit signal_deleteSeleteItem(m_friend);
}

void ClassSearchItem::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton) {
        // Only a left release marks the row and lights it in the selected colour; leaveEvent still
        // resets the look to transparent.
        m_pressed = true;
        setLook(QStringLiteral("#e2f6ea"));
    }
}

void ClassSearchItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    // ClassID decides which overload fires, so a class row never sends its default friend record.
    if (isClassRow())
        emit signal_findshowFrom(m_classroom);
    else
        emit signal_findshowFrom(m_friend);
}

void ClassSearchItem::enterEvent(QEvent *event)
{
    setLook(QStringLiteral("#f1fbf5"));
    QWidget::enterEvent(event);
}

void ClassSearchItem::leaveEvent(QEvent *event)
{
    setLook(QStringLiteral("transparent"));
    QWidget::leaveEvent(event);
}

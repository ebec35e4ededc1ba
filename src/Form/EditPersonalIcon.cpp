/*
 * Builds the avatar dialog with a default picker, a QFileDialog starting in the user's Pictures
 * folder, and a default notice, QMessageBox::information. setFilePicker and setNotice can replace
 * either one. slot_openFile runs from pushButton_add: it asks the picker for a path and decodes
 * the picture into label_icon. With no path, an oversized picture or a failed decode, it calls the
 * notice and leaves the label unchanged.
 */
#include "Form/EditPersonalIcon.h"

#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QStandardPaths>

#include "CustomControls/RecPicToRound.h"
#include "CustomControls/Theme.h"
#include "ui_EditPersonalIcon.h"

EditPersonalIcon::EditPersonalIcon(QWidget *parent)
    : BaseDialog(parent),
      ui(new Ui::EditPersonalIcon),
      m_picker([](QWidget *owner) {
          return QFileDialog::getOpenFileName(owner, EditPersonalIcon::tr("选择图片"),
                                              QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
      }),
      m_notice([](QWidget *owner, const QString &title, const QString &text) {
          QMessageBox::information(owner, title, text);
      })
{
    ui->setupUi(this);
    slot_changeThemeColor(currentThemeColor());
    connect(ui->pushButton_min, &QPushButton::clicked, this, &EditPersonalIcon::showMinimized);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &EditPersonalIcon::close);
    connect(ui->pushButton_add, &QPushButton::clicked, this, &EditPersonalIcon::slot_openFile);
}

EditPersonalIcon::~EditPersonalIcon()
{
    delete ui;
}

void EditPersonalIcon::setFilePicker(FilePicker picker)
{
    // The stored functions are called without a check, so an empty std::function passed here
    // throws std::bad_function_call on the next open.
    m_picker = std::move(picker);
}

void EditPersonalIcon::setNotice(Notice notice)
{
    m_notice = std::move(notice);
}

void EditPersonalIcon::slot_changeThemeColor(QString color)
{
    ui->widget_top->setStyleSheet(
        QStringLiteral("QWidget#widget_top{background:%1;border-top-left-radius:4px;border-top-right-radius:4px;}")
            .arg(color));
}

void EditPersonalIcon::slot_openFile()
{
    const QString file = m_picker(this);
    if (file.isEmpty()) {
        m_notice(this, QStringLiteral("未选择图片"), QStringLiteral("未选择图片"));
        return;
    }
    // The header's size is checked before anything is decoded: a small file
    // may declare a picture far too large to hold.
    QImageReader reader(file);
    const QSize declared = reader.size();
    QImage image;
    // The check is against the size the header declares: 9000 by 100 is refused on its width
    // alone, while 8192 by 8192 is allowed. A failed read() for an unreadable file or an unknown
    // format gives the same notice.
    if (declared.width() > kMaxPictureSide || declared.height() > kMaxPictureSide || !reader.read(&image)) {
        m_notice(this, QStringLiteral("打开图片失败"), QStringLiteral("打开图片失败!"));
        return;
    }
    const QPixmap pixmap = QPixmap::fromImage(image);
    ui->label_icon->setPixmaps(pixmap, QPixmap(), true);
    ui->label_icon->showPicture(pixmap);
}

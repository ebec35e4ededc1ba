/*
 * Implements the single picture viewer: GetInstance creates it on first call and never deletes it,
 * and installAsViewer registers it as the PictureViewer factory. showImage plays a GIF through a
 * QMovie in the label. Any other file is decoded, scaled down to fit the screen bound minus the
 * close strip, and the window is resized to it. Both paths refuse a file whose header declares a
 * side over kMaxPictureSide before anything is decoded.
 */
#include "Form/ShowImage.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "ui_ShowImage.h"
#include "CustomControls/DesktopCompositing.h"

namespace {

// Height in pixels reserved below the picture for the close button; fitting subtracts it and
// resizing adds it.
const int kStripHeight = 30;

// Whether the file's header declares a side that would take an unreasonable
// amount of memory to decode (each frame of an animation too).
bool declaresTooLarge(QImageReader &reader)
{
    // QImageReader::size reads only the header. An unknown size is invalid, with negative sides,
    // so it passes this check.
    const QSize declared = reader.size();
    return declared.width() > ShowImage::kMaxPictureSide || declared.height() > ShowImage::kMaxPictureSide;
}

// The picture of path, or a null image when it cannot be read or declares
// too large a size.
QImage readPicture(const QString &path)
{
    QImageReader reader(path);
    if (declaresTooLarge(reader))
        return QImage();
    // read() returns a null image on failure, which becomes a null pixmap in showImage.
    return reader.read();
}

} // namespace

ShowImage::ScreenBound ShowImage::s_bound;

ShowImage *ShowImage::GetInstance()
{
    // Never deleted: the viewer lives until the process ends, and its private destructor keeps
    // others from deleting it.
    static ShowImage *s_instance = nullptr;
    if (!s_instance)
        s_instance = new ShowImage;
    return s_instance;
}

void ShowImage::installAsViewer()
{
    PictureViewer::setFactory([]() -> PictureViewer * { return ShowImage::GetInstance(); });
}

void ShowImage::setScreenBound(ScreenBound bound)
{
    s_bound = std::move(bound);
}

QRect ShowImage::screenBound()
{
    if (s_bound)
        return s_bound();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

ShowImage::ShowImage(QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::ShowImage)
{
    ui->setupUi(this);
    setMouseTracking(false);
    setTranslucentIfComposited(this);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &ShowImage::slot_pushClose);
}

ShowImage::~ShowImage()
{
    delete m_movie;
    delete ui;
}

QLabel *ShowImage::pictureLabel() const
{
    return ui->TextEdit_ShowImage;
}

void ShowImage::showImage(const QString &path)
{
    QLabel *label = ui->TextEdit_ShowImage;
    if (QFileInfo(path).suffix() == QLatin1String("gif")) {
        // The old movie is detached from the label before it is deleted, so the label never points
        // at a freed movie.
        label->setMovie(nullptr);
        delete m_movie;
        m_movie = nullptr;
        // Checked before the movie decodes its first frame: a refused
        // animation shows nothing, like one that cannot be read.
        QImageReader reader(path);
        if (declaresTooLarge(reader)) {
            label->clear();
            label->show();
            return;
        }
        m_movie = new QMovie(path);
        label->setAlignment(Qt::AlignCenter);
        label->setMovie(m_movie);
        m_movie->start();
        label->show();
        return;
    }
    QPixmap picture = QPixmap::fromImage(readPicture(path));
    const QRect bound = screenBound();
    if (!picture.isNull() && bound.isValid()) {
        // Example: a screen bound of 1920×1040 leaves 1920×1010. A 3000×2000 picture scales by
        // min(0.64, 0.505) to 1515×1010.
        const QSize room(bound.width(), bound.height() - kStripHeight);
        if (room.isValid() && (picture.width() > room.width() || picture.height() > room.height()))
            picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    resize(picture.width(), picture.height() + kStripHeight);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(picture);
    label->show();
}

void ShowImage::showViewer()
{
    show();
    raise();
    activateWindow();
}

void ShowImage::slot_pushClose()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect desktop = screen->geometry();
        // Recentres the window, by its minimum size, on the primary screen before closing, so the
        // next showing starts there.
        move((desktop.width() - minimumWidth()) / 2, (desktop.height() - minimumHeight()) / 2);
    }
    close();
}

void ShowImage::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    // Fills the whole window with black at alpha 100 behind the picture.
    painter.fillRect(rect(), QColor(0, 0, 0, 100));
}

#include "Form/ShowImage.h"

#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

const int kStripHeight = 30;

} // namespace

ShowImage *ShowImage::GetInstance()
{
    static ShowImage *s_instance = nullptr;
    if (!s_instance)
        s_instance = new ShowImage;
    return s_instance;
}

void ShowImage::installAsViewer()
{
    PictureViewer::setFactory([]() -> PictureViewer * { return ShowImage::GetInstance(); });
}

ShowImage::ShowImage(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kStripHeight, 0, 0);
    layout->setSpacing(0);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
}

ShowImage::~ShowImage() = default;

void ShowImage::stopMovie()
{
    if (!m_movie)
        return;
    m_label->setMovie(nullptr);
    m_movie->stop();
    m_movie->deleteLater();
    m_movie = nullptr;
}

void ShowImage::showImage(const QString &path)
{
    stopMovie();
    m_label->clear();
    if (QFileInfo(path).suffix() == QLatin1String("gif")) {
        m_movie = new QMovie(path, QByteArray(), this);
        m_label->setMovie(m_movie);
        m_movie->start();
        return;
    }
    const QPixmap picture(path);
    m_label->setPixmap(picture);
    if (!picture.isNull())
        resize(picture.width(), picture.height() + kStripHeight);
}

void ShowImage::showViewer()
{
    show();
    raise();
    activateWindow();
}

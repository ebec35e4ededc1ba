#pragma once

#include <QRect>

#include <functional>

#include "CustomControls/BaseDialog.h"
#include "CustomControls/PictureViewer.h"

class QLabel;
class QMovie;
namespace Ui {
class ShowImage;
}

// The picture viewer: one window without parent, made on first use and kept
// for the whole run. An animated GIF plays centred in the window's current
// size; any other picture is shown at its own size, the window sized to it
// plus the 30-pixel strip of the close button, at least 400×400. A picture
// that would not fit the screen is scaled down so the close button stays
// reachable.
class ShowImage : public BaseDialog, public PictureViewer
{
    Q_OBJECT
public:
    static ShowImage *GetInstance();
    // Makes GetInstance() the picture viewer of the shared widgets.
    static void installAsViewer();

    void showImage(const QString &path) override;
    void showViewer() override;

    // Where the viewer takes the room a picture may use (the screen's
    // available geometry); tests set a fixed one, an empty function restores
    // the screen.
    using ScreenBound = std::function<QRect()>;
    static void setScreenBound(ScreenBound bound);

    // Pictures declared larger than this on either side are not decoded.
    static constexpr int kMaxPictureSide = 8192;

    QLabel *pictureLabel() const;
    QMovie *movie() const { return m_movie; }

public slots:
    void slot_pushClose();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    explicit ShowImage(QWidget *parent = nullptr);
    ~ShowImage() override;

    static QRect screenBound();

    Ui::ShowImage *ui;
    QMovie *m_movie = nullptr;
    static ScreenBound s_bound;
};

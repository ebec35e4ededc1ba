#pragma once

#include <QWidget>

#include "CustomControls/PictureViewer.h"

class QLabel;
class QMovie;

// The picture viewer: one window without parent, made on first use and kept
// for the whole run. An animated GIF plays centred; any other picture is
// shown still, the window sized to the picture plus a 30-pixel strip.
class ShowImage : public QWidget, public PictureViewer
{
    Q_OBJECT
public:
    static ShowImage *GetInstance();
    // Makes GetInstance() the picture viewer of the shared widgets.
    static void installAsViewer();

    void showImage(const QString &path) override;
    void showViewer() override;

    QLabel *pictureLabel() const { return m_label; }
    QMovie *movie() const { return m_movie; }

private:
    explicit ShowImage(QWidget *parent = nullptr);
    ~ShowImage() override;

    void stopMovie();

    QLabel *m_label;
    QMovie *m_movie = nullptr;
};

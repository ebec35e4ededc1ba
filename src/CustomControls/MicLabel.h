#pragma once

#include <QLabel>
#include <QVector>

// The marker of a row of the hands-up list: a microphone picture and five
// level bars. Its pictures are not among the compiled-in images, so it draws
// nothing visible; the geometry stays as designed.
class MicLabel : public QLabel
{
    Q_OBJECT
public:
    struct Bar {
        int x;
        bool lit;
    };

    explicit MicLabel(QWidget *parent = nullptr);

    int level() const { return m_level; }
    // Stores the level and repaints.
    void setLevel(int level);

    static constexpr int kMicX = 5;
    // Lit bars for 0..level-1, then unlit ones up to the fifth, at x 15 + 5i.
    static QVector<Bar> bars(int level);
    // The y that centres a picture of pictureHeight in a label of height.
    static int centredY(int height, int pictureHeight) { return (height - pictureHeight) / 2; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_level = 1;
};

#pragma once

#include <QVector>
#include <QWidget>

// The volume meter of the sound settings and the device test: a row of 25
// squares, the first level of them lit.
class SoundsTestShow : public QWidget
{
    Q_OBJECT
public:
    struct Square {
        int x;
        bool lit;
    };

    explicit SoundsTestShow(QWidget *parent = nullptr);

    int value() const { return m_level; }
    // Stores only; the owner repaints.
    void setValue(int level) { m_level = level; }

    // Lit squares at x 2 + i·(litWidth + 1), then the unlit rest of the 25 at
    // x 2 + level·(litWidth + 1) + j·(unlitWidth + 1). Above 25 only lit
    // squares, below 0 none.
    static QVector<Square> squares(int level, int litWidth, int unlitWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_level = 0;
};

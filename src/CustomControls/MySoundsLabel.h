#pragma once

#include <QLabel>
#include <QString>
#include <QVector>

// The lesson window's network-strength indicator: five bars, bar n lit when
// the level is at least n.
class MySoundsLabel : public QLabel
{
    Q_OBJECT
public:
    struct Bar {
        int x;
        QString picture;
    };

    explicit MySoundsLabel(QWidget *parent = nullptr);

    int level() const { return m_level; }
    // Stores only; the owner repaints.
    void setLevel(int level) { m_level = level; }

    // The five bars at y 0, x 0, 3, 6, 9, 12, each with its lit or unlit picture.
    static QVector<Bar> bars(int level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_level = 1;
};

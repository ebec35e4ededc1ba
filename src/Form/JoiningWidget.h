#pragma once

#include <QWidget>

namespace Ui {
class JoiningWidget;
}
class QMovie;

// A dimming overlay with the "joining" animation in its middle, to lie over
// a window while a lesson is being entered.
class JoiningWidget : public QWidget
{
    Q_OBJECT
public:
    explicit JoiningWidget(QWidget *parent = nullptr);
    ~JoiningWidget() override;

    QMovie *movie() const { return m_movie; }

private:
    Ui::JoiningWidget *ui;
    QMovie *m_movie;
};

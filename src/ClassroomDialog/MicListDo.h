#pragma once

#include "CustomControls/BaseWidget.h"

namespace Ui {
class MicListDo;
}

// The teacher's popup over a row of the hands-up queue: "提上麦" and
// "踢下麦". It only reports the click; the receiver acts and closes it. A
// press outside closes it (a Qt::Popup) without a signal.
class MicListDo : public BaseWidget
{
    Q_OBJECT
public:
    explicit MicListDo(QWidget *parent = nullptr);
    ~MicListDo() override;

signals:
    void signal_top();
    void signal_bottom();

private:
    Ui::MicListDo *ui;
};

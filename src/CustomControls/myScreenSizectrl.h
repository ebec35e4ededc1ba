#pragma once

#include <QWidget>

namespace Ui {
class myScreenSizectrl;
}
class QButtonGroup;

// The video view size chooser beside the volume popups: collapsed an
// 18-pixel strip with a size button; under the pointer, once its owner has
// enabled it, a 110-pixel panel with "智能" (0), "1:1" (1) and "全屏" (2).
class myScreenSizectrl : public QWidget
{
    Q_OBJECT
public:
    explicit myScreenSizectrl(QWidget *parent = nullptr);
    ~myScreenSizectrl() override;

    // The size button starts disabled, and the panel opens only while it is
    // enabled.
    void setSizeEnabled(bool enabled);
    bool isSizeEnabled() const;
    bool isExpanded() const;

signals:
    void signal_ScreenSizeSetting(int id);
    void signal_adjustSize();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void collapse();

    Ui::myScreenSizectrl *ui;
    QButtonGroup *m_group;
};

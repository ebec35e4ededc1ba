#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "CustomControls/BaseWidget.h"

class FaceItemsWidget;
namespace Ui {
class FaceForm;
}

// Where a caller puts the emoticon popup: above its emoticon button at the
// screen's left edge when the popup would not fit left of the button, else
// at the bottom right of the window, left of its right-hand panel.
QPoint facePopupPos(const QPoint &buttonTopLeft, const QSize &popupSize, const QRect &windowGeometry,
                    int rightPanelWidth);

// The emoticon picker: a popup showing the grid of emoticons. A pick reports
// the emoticon's resource path and closes the popup; a press outside it,
// Escape, or leaving the program close it too. Closing only hides it: its
// caller keeps it until the next opening.
class FaceForm : public BaseWidget
{
    Q_OBJECT
public:
    explicit FaceForm(QWidget *parent = nullptr);
    ~FaceForm() override;

    FaceItemsWidget *items() const { return m_items; }

    // What each caller does on its emoticon button: the previous popup in
    // member goes, a new one is kept there, placed by facePopupPos and
    // shown. The caller connects signal_imagePath itself.
    static FaceForm *openFor(QPointer<FaceForm> &member, const QWidget *button, const QWidget *window,
                             int rightPanelWidth);

signals:
    void signal_imagePath(QString path);

public slots:
    void slot_imagePath(QString path);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Ui::FaceForm *ui;
    FaceItemsWidget *m_items;
};

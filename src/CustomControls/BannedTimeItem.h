#pragma once

#include <QWidget>

// The base of the popups that hide when the user clicks anywhere outside
// them, also into another program: a frameless translucent tool window.
//
// The owner shows the popup and then calls installMouseHook(); from then on
// every mouse button press or release and every wheel turn in the program,
// and every switch to another program, makes the popup check the cursor: when
// it lies outside the popup, the popup hides (it is not deleted) and stops
// watching. Each popup watches on its own; removing or deleting one leaves the
// others watching. A wheel turned over another program is not seen on Linux.
class BannedTimeItem : public QWidget
{
    Q_OBJECT
public:
    explicit BannedTimeItem(QWidget *parent = nullptr);
    ~BannedTimeItem() override;

    // Starts watching for clicks outside, and activates the popup's window so
    // that a click into another program deactivates it.
    void installMouseHook();
    void removeMouseHook();
    bool isWatching() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

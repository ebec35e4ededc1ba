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
    // that a click into another program deactivates it (unless switched off).
    void installMouseHook();
    void removeMouseHook();
    bool isWatching() const;

    // Off: installMouseHook() leaves the active window alone, for a popup
    // that must not take the focus from the field the user types in. A click
    // into another program still hides it (the application turns inactive).
    void setActivateOnHook(bool activate) { m_activateOnHook = activate; }
    bool activatesOnHook() const { return m_activateOnHook; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_activateOnHook = true;
};

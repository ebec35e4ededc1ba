#pragma once

#include "CustomControls/BaseWidget.h"

#include "CommunicationWithServer/ClientProtocol.h"

class QButtonGroup;

namespace Ui {
class PersonnelOperatForm;
}

// Which form of the member popup a right-click on a member gets.
enum class MemberMenu { None, AddFriendOnly, Full };

// The popup for a member of the lesson's list, by the viewer's class role and
// the member's chat-room type (2: room manager). The own row gets none.
MemberMenu memberMenuFor(ClassRole viewer, int memberType, bool isSelf);

// The small popup menu over a member of the lesson's member list: mute or
// unmute (id 0), remove from the classroom (id 1), add as a friend (id 2).
// It only reports the pressed id; its owner acts and closes it. A press
// outside closes it (a Qt::Popup).
//
// Hiding buttons is no permission check: the chat room refuses mute and
// remove from anyone but its creator and managers.
class PersonnelOperatForm : public BaseWidget
{
    Q_OBJECT
public:
    enum ButtonId { MuteButton = 0, KickButton = 1, AddFriendButton = 2 };

    explicit PersonnelOperatForm(QWidget *parent = nullptr);
    ~PersonnelOperatForm() override;

    void setMuteText(const QString &text);
    void hideMuteButton();
    void hideKickButton();

    // Only "添加好友": 40 high.
    void configureAddFriendOnly();
    // All three buttons, the mute button reading by the member's state.
    void configureFull(bool muted);
    void configure(MemberMenu menu, bool muted);

signals:
    void signal_buttonClicked(int id);

private:
    Ui::PersonnelOperatForm *ui;
    QButtonGroup *m_group;
};

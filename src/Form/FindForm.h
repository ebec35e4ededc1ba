#pragma once

#include <QWidget>

#include <list>
#include <string>

#include "platform/nim/NimResCode.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
namespace nim {
class UserNameCard;
}

// Finding a friend by IM account, until the full find dialog replaces it:
// the account's name card is looked up through the IM service, and a found
// account can be asked to become a friend.
class FindForm : public QWidget
{
    Q_OBJECT
public:
    explicit FindForm(QWidget *parent = nullptr);
    ~FindForm() override;

    // The line the window shows under the search line.
    QString resultText() const;
    bool canAddFriend() const;

    // How long a lookup waits for its card: an unknown account brings none.
    static void setLookupTimeout(int ms);

public slots:
    // Looks the typed account up.
    void slot_find();
    // Asks the found account to become a friend.
    void slot_addFriend();
    void slot_nameCards(const std::list<nim::UserNameCard> &cards);
    void slot_requestAnswer(nim::NIMResCode code);

private:
    void lookupTimedOut();

    QLineEdit *m_account;
    QPushButton *m_find;
    QLabel *m_result;
    QPushButton *m_add;
    QTimer *m_timeout;
    std::string m_asked;  // the account looked up
    std::string m_found;  // the account found, once its card came
    bool m_requestSent = false;
};

#pragma once

#include <QDateTime>
#include <QPointer>

#include <functional>
#include <list>
#include <optional>

#include "CustomControls/BaseDialog.h"

class EditPersonalIcon;
class QButtonGroup;
namespace nim {
class UserNameCard;
}
namespace Ui {
class PersonalDataForm;
}

// The profile window of one IM account. For the signed-in user's own account
// it shows the profile of the account record; for any other account that
// account's IM name card and the remark the user gave the friend, which the
// user can change here.
//
// The window keeps the account it was made for and reads the name card and
// the friend profile as copies whenever it needs them: the IM layer owns both
// and may drop a friend at any time from its own threads.
class PersonalDataForm : public BaseDialog
{
    Q_OBJECT
public:
    explicit PersonalDataForm(const QString &account, QWidget *parent = nullptr);
    ~PersonalDataForm() override;

    QString accid() const { return m_account; }

    // The age in whole years of someone born on birthday ("yyyy-MM-dd") on
    // the day today. Parts that are no number count as 0.
    static QString calcAge(const QString &birthday, const QDate &today);
    // Where the window gets today's date (tests set a fixed day); an empty
    // function restores the system clock.
    using Clock = std::function<QDate()>;
    static void setClock(Clock clock);
    // The display-name rule of the head area: up to 13 characters whole,
    // longer ones cut to 11 and "..." (*cut tells which).
    static QString displayName(const QString &text, bool *cut = nullptr);
    // The sex text of the account record, and the gender of a name card, as
    // the window shows them; an unknown value shows nothing.
    static QString sexText(const QString &sex);
    static QString genderText(int gender);

    // The change-avatar dialog made last, or nullptr.
    EditPersonalIcon *editIconDialog() const;

signals:
    void signal_saveMsg();
    void signal_changeRemark(QString remark);

public slots:
    void slot_buttonClicked(int id);
    void slot_changeThemeColor(QString color);
    void on_toolButton_edit_clicked();
    void slot_showEditIcon();
    void slot_editRemark();
    // The single-card answer of the IM layer: only this window's account
    // fills the friend page.
    void slot_nameCards(const std::list<nim::UserNameCard> &cards);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fillSelfPage();
    void fillOtherPage(const nim::UserNameCard &card);
    void setHeadName(const QString &text);
    void saveRemark();
    static QDate today();

    Ui::PersonalDataForm *ui;
    QString m_account;
    std::optional<QString> m_cardName;
    QPointer<QObject> m_editIcon;
    QButtonGroup *m_buttons;
    static Clock s_clock;
};

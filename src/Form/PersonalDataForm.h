#pragma once

#include <QDialog>

#include <list>

class QLabel;
namespace nim {
class UserNameCard;
}

// A profile window for one IM account, until the full profile window
// replaces it: the account's name card from the IM layer, as plain text.
// It asks the IM service for the card when it is made and shows whatever
// the name-card cache already holds meanwhile.
class PersonalDataForm : public QDialog
{
    Q_OBJECT
public:
    explicit PersonalDataForm(const QString &accid, QWidget *parent = nullptr);
    ~PersonalDataForm() override;

    QString accid() const { return m_accid; }
    // What the window shows.
    QString shownText() const;

    // The text shown for a card: one "label：value" line per field.
    static QString cardText(const nim::UserNameCard &card);

public slots:
    // A single-card answer of the IM layer: the card of this window's
    // account is shown, others are not this window's.
    void slot_nameCards(const std::list<nim::UserNameCard> &cards);

private:
    QString m_accid;
    QLabel *m_text;
};

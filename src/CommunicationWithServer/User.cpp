/*
 * Makes profile records that start with a fixed default birthday, and filters what the birthday
 * setter accepts.
 */
#include "CommunicationWithServer/User.h"

namespace {
// Both constructors start from this text, and setBirthday never stores an empty one.
QString defaultBirthday() { return QStringLiteral("1991-11-27"); }
} // namespace

User::User()
    : m_birthday(defaultBirthday())
{
}

User::User(qint64 id, QString name, QString icon)
    : m_id(id), m_name(std::move(name)), m_icon(std::move(icon)), m_birthday(defaultBirthday())
{
}

void User::setBirthday(QString birthday)
{
    if (birthday.isEmpty() || birthday == QLatin1String("--"))
        return;
    m_birthday = std::move(birthday);
}

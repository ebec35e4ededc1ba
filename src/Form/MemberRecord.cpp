/*
 * Builds the member list's record of a chat-room member from its IM info, with the user id read
 * from the account text. memberIdFromAccount reads like a base-10 strtoll: it skips white space,
 * takes one sign, reads digits up to the first non-digit, and gives 0 with a warning when the
 * value leaves the 64-bit range.
 */
#include "Form/MemberRecord.h"

#include <QDebug>
#include <QString>

#include <limits>

#include "platform/nim/ChatRoomDef.h"

qint64 memberIdFromAccount(const QString &account)
{
    int i = 0;
    const int n = account.size();
    while (i < n) {
        const ushort c = account.at(i).unicode();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            break;
        ++i;
    }
    bool negative = false;
    if (i < n && (account.at(i) == QLatin1Char('+') || account.at(i) == QLatin1Char('-'))) {
        negative = account.at(i) == QLatin1Char('-');
        ++i;
    }
    // Accumulated as a negative number, whose range holds the smallest
    // 64-bit value as well.
    const qint64 lowest = std::numeric_limits<qint64>::min();
    // The index where the digits start, so that the warning quotes at most 40 digits and never the
    // leading text.
    const int digits = i;
    // Only the digits are logged: the rest of the text comes from a peer.
    auto tooLarge = [&](int end) {
        qWarning().noquote() << QStringLiteral("成员账号的数字超出用户编号的范围: %1")
                                    .arg(account.mid(digits, qMin(end - digits, 40)));
        return qint64(0);
    };
    qint64 value = 0;
    for (; i < n; ++i) {
        const ushort c = account.at(i).unicode();
        if (c < '0' || c > '9')
            break;
        const int digit = c - '0';
        // This checks before multiplying that value*10-digit stays at or above lowest. For
        // example, "-9223372036854775808" ends at lowest and is returned as it stands.
        // "9223372036854775808" reaches the same value but has no minus sign, so the check further
        // down logs it and returns 0.
        if (value < (lowest + digit) / 10)
            return tooLarge(i + 1);
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return tooLarge(i);
    return -value;
}

MemberLsiItemStrcut memberRecordFrom(const nim_chatroom::ChatRoomMemberInfo &info)
{
    MemberLsiItemStrcut m;
    m.accid = QString::fromStdString(info.account_id);
    m.userId = memberIdFromAccount(m.accid);
    m.memberType = info.type;
    m.headPixmap = QPixmap(MemberListItemModel::defaultHeadPath());
    m.nickName = QString::fromStdString(info.nick);
    m.headUrl = QString::fromStdString(info.avatar);
    m.muted = info.is_muted;
    m.onlineState = info.state;
    return m;
}

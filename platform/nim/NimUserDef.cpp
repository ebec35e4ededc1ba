/*
 * Serialises UserNameCard through two tables. Each row pairs a field's mark bit with its JSON key,
 * getter and setter; one table holds the text fields and the other the gender int. The json Marked
 * helpers walk these tables, so writing, reading and merging all cover the same set of fields, and
 * a field missing from the tables takes part in none of them.
 */
#include "platform/nim/NimUserDef.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/NimMarkedFields.h"

#include <json/json.h>

namespace nim {

namespace {

    using IntMember = json::MarkedMember<UserNameCard, int>;
    using TextMember = json::MarkedMember<UserNameCard, const std::string &>;

    // Gender is the only int field. It is range-checked in FromJsonValue.
    const IntMember kInts[] = {
        {UserNameCard::kGender, "gender", &UserNameCard::gender, &UserNameCard::setGender},
    };
    const TextMember kTexts[] = {
        {UserNameCard::kName, "name", &UserNameCard::name, &UserNameCard::setName},
        {UserNameCard::kIcon, "icon", &UserNameCard::icon, &UserNameCard::setIcon},
        {UserNameCard::kSign, "sign", &UserNameCard::sign, &UserNameCard::setSign},
        {UserNameCard::kEmail, "email", &UserNameCard::email, &UserNameCard::setEmail},
        {UserNameCard::kBirth, "birth", &UserNameCard::birth, &UserNameCard::setBirth},
        {UserNameCard::kMobile, "mobile", &UserNameCard::mobile, &UserNameCard::setMobile},
        {UserNameCard::kEx, "ex", &UserNameCard::ex, &UserNameCard::setEx},
    };

} // namespace

void UserNameCard::merge(const UserNameCard &o)
{
    // Only fields marked on o are copied, through the setters, so they become marked here as well.
    json::mergeMarked(o, kTexts, this);
    json::mergeMarked(o, kInts, this);
}

Json::Value UserNameCard::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    // The account has no mark bit and is always written.
    v["accid"] = m_accid;
    json::writeMarked(*this, kTexts, &v);
    json::writeMarked(*this, kInts, &v);
    return v;
}

bool UserNameCard::FromJsonValue(const Json::Value &v, UserNameCard *rec)
{
    UserNameCard r;
    // The card is built locally, so a failed read or an out-of-range gender leaves *rec untouched.
    if (!(json::get(v, "accid", &r.m_accid) && json::readMarked(v, kTexts, &r) && json::readMarked(v, kInts, &r)))
        return false;
    // 0 not given, 1 male, 2 female: nothing else.
    if (r.isSet(kGender) && (r.m_gender < 0 || r.m_gender > 2))
        return false;
    *rec = r;
    return true;
}

std::string UserNameCard::ToJson() const
{
    return json::writeRecord(*this);
}

bool UserNameCard::Parse(const std::string &text, UserNameCard *rec)
{
    return json::parseRecord(text, rec);
}

} // namespace nim

#include "platform/nim/NimUserDef.h"

#include "platform/nim/NimJson.h"

#include <json/json.h>

namespace nim {

void UserNameCard::merge(const UserNameCard &o)
{
    if (o.isSet(kName))
        setName(o.m_name);
    if (o.isSet(kIcon))
        setIcon(o.m_icon);
    if (o.isSet(kSign))
        setSign(o.m_sign);
    if (o.isSet(kGender))
        setGender(o.m_gender);
    if (o.isSet(kEmail))
        setEmail(o.m_email);
    if (o.isSet(kBirth))
        setBirth(o.m_birth);
    if (o.isSet(kMobile))
        setMobile(o.m_mobile);
    if (o.isSet(kEx))
        setEx(o.m_ex);
}

Json::Value UserNameCard::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["accid"] = m_accid;
    if (isSet(kName))
        v["name"] = m_name;
    if (isSet(kIcon))
        v["icon"] = m_icon;
    if (isSet(kSign))
        v["sign"] = m_sign;
    if (isSet(kGender))
        v["gender"] = m_gender;
    if (isSet(kEmail))
        v["email"] = m_email;
    if (isSet(kBirth))
        v["birth"] = m_birth;
    if (isSet(kMobile))
        v["mobile"] = m_mobile;
    if (isSet(kEx))
        v["ex"] = m_ex;
    return v;
}

bool UserNameCard::FromJsonValue(const Json::Value &v, UserNameCard *rec)
{
    UserNameCard r;
    if (!json::get(v, "accid", &r.m_accid))
        return false;
    struct Text {
        const char *key;
        void (UserNameCard::*set)(const std::string &);
    };
    static const Text texts[] = {
        {"name", &UserNameCard::setName},   {"icon", &UserNameCard::setIcon},
        {"sign", &UserNameCard::setSign},   {"email", &UserNameCard::setEmail},
        {"birth", &UserNameCard::setBirth}, {"mobile", &UserNameCard::setMobile},
        {"ex", &UserNameCard::setEx},
    };
    for (const Text &t : texts) {
        if (!json::has(v, t.key))
            continue;
        std::string s;
        if (!json::get(v, t.key, &s))
            return false;
        (r.*t.set)(s);
    }
    if (json::has(v, "gender")) {
        int g = 0;
        if (!json::get(v, "gender", &g) || g < 0 || g > 2)
            return false;
        r.setGender(g);
    }
    *rec = r;
    return true;
}

std::string UserNameCard::ToJson() const
{
    return json::write(ToJsonValue());
}

bool UserNameCard::Parse(const std::string &text, UserNameCard *rec)
{
    Json::Value v;
    return json::parseObject(text, &v) && FromJsonValue(v, rec);
}

} // namespace nim

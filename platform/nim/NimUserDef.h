#pragma once

// A user's name card. Each setter marks its field, and ToJson writes the
// account plus the marked fields only, so that an update changes exactly what
// the caller set. Parse marks every member the text holds.

#include <string>

namespace Json {
class Value;
}

namespace nim {

class UserNameCard
{
public:
    enum Field : unsigned {
        kName = 1u << 0,
        kIcon = 1u << 1,
        kSign = 1u << 2,
        kGender = 1u << 3,
        kEmail = 1u << 4,
        kBirth = 1u << 5,
        kMobile = 1u << 6,
        kEx = 1u << 7,
    };

    UserNameCard() = default;
    explicit UserNameCard(const std::string &accid) : m_accid(accid) {}

    const std::string &accid() const { return m_accid; }
    const std::string &name() const { return m_name; }
    const std::string &icon() const { return m_icon; }
    const std::string &sign() const { return m_sign; }
    int gender() const { return m_gender; } // 0 not given, 1 male, 2 female
    const std::string &email() const { return m_email; }
    const std::string &birth() const { return m_birth; }
    const std::string &mobile() const { return m_mobile; }
    const std::string &ex() const { return m_ex; }

    void setAccid(const std::string &accid) { m_accid = accid; }
    void setName(const std::string &v) { m_name = v; m_fields |= kName; }
    void setIcon(const std::string &v) { m_icon = v; m_fields |= kIcon; }
    void setSign(const std::string &v) { m_sign = v; m_fields |= kSign; }
    void setGender(int v) { m_gender = v; m_fields |= kGender; }
    void setEmail(const std::string &v) { m_email = v; m_fields |= kEmail; }
    void setBirth(const std::string &v) { m_birth = v; m_fields |= kBirth; }
    void setMobile(const std::string &v) { m_mobile = v; m_fields |= kMobile; }
    void setEx(const std::string &v) { m_ex = v; m_fields |= kEx; }

    bool isSet(Field field) const { return (m_fields & field) != 0; }
    unsigned fields() const { return m_fields; }
    // Copies the marked fields of other into this card (the account stays).
    void merge(const UserNameCard &other);

    std::string ToJson() const;
    static bool Parse(const std::string &text, UserNameCard *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, UserNameCard *rec);

private:
    std::string m_accid;
    std::string m_name;
    std::string m_icon;
    std::string m_sign;
    int m_gender = 0;
    std::string m_email;
    std::string m_birth;
    std::string m_mobile;
    std::string m_ex;
    unsigned m_fields = 0;
};

} // namespace nim

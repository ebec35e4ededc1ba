#pragma once

// Records of the friend service: a friend's profile, friend-change events
// and black-list / mute changes. FriendProfile marks what its setters set,
// and ToJson writes the account plus the marked fields only, so that an
// update changes exactly what the caller set; Parse marks every member the
// text holds. The other records are plain structs with ToJson / Parse.

#include "platform/nim/NimResCode.h"

#include <cstdint>
#include <list>
#include <string>

namespace Json {
class Value;
}

namespace nim {

// How a friend request is meant.
enum NIMVerifyType {
    kNIMVerifyTypeAdd = 1, // add directly
    kNIMVerifyTypeAsk = 2, // ask the other to agree
    kNIMVerifyTypeAgree = 3, // agree to a request
    kNIMVerifyTypeReject = 4, // refuse a request
};

enum NIMFriendFlag {
    kNIMFriendFlagNotFriend = 0,
    kNIMFriendFlagNormal = 1,
};

enum NIMFriendChangeType {
    kNIMFriendChangeTypeRequest = 1, // a friend added or a request handled
    kNIMFriendChangeTypeDel = 2,
    kNIMFriendChangeTypeUpdate = 3,
    kNIMFriendChangeTypeSyncList = 5,
};

class FriendProfile {
public:
    enum Field : unsigned {
        kRelationship = 1u << 0,
        kPassiveRelationship = 1u << 1,
        kSource = 1u << 2,
        kAlias = 1u << 3,
        kBits = 1u << 4,
        kEx = 1u << 5,
        kCreateTime = 1u << 6,
        kUpdateTime = 1u << 7,
    };

    FriendProfile() = default;
    explicit FriendProfile(const std::string &accid)
        : m_accid(accid)
    {
    }

    const std::string &accid() const { return m_accid; }
    int relationship() const { return m_relationship; } // 1 friend
    int passiveRelationship() const { return m_passiveRelationship; }
    int source() const { return m_source; }
    const std::string &alias() const { return m_alias; } // the remark
    int64_t bits() const { return m_bits; }
    const std::string &ex() const { return m_ex; }
    int64_t createTime() const { return m_createTime; } // ms since 1970
    int64_t updateTime() const { return m_updateTime; }

    void setAccid(const std::string &accid) { m_accid = accid; }
    void setRelationship(int v)
    {
        m_relationship = v;
        m_fields |= kRelationship;
    }
    void setPassiveRelationship(int v)
    {
        m_passiveRelationship = v;
        m_fields |= kPassiveRelationship;
    }
    void setSource(int v)
    {
        m_source = v;
        m_fields |= kSource;
    }
    void setAlias(const std::string &v)
    {
        m_alias = v;
        m_fields |= kAlias;
    }
    void setBits(int64_t v)
    {
        m_bits = v;
        m_fields |= kBits;
    }
    void setEx(const std::string &v)
    {
        m_ex = v;
        m_fields |= kEx;
    }
    void setCreateTime(int64_t v)
    {
        m_createTime = v;
        m_fields |= kCreateTime;
    }
    void setUpdateTime(int64_t v)
    {
        m_updateTime = v;
        m_fields |= kUpdateTime;
    }

    bool isSet(Field field) const { return (m_fields & field) != 0; }
    unsigned fields() const { return m_fields; }

    std::string ToJson() const;
    static bool Parse(const std::string &text, FriendProfile *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, FriendProfile *rec);

private:
    std::string m_accid;
    int m_relationship = 0;
    int m_passiveRelationship = 0;
    int m_source = 0;
    std::string m_alias;
    int64_t m_bits = 0;
    std::string m_ex;
    int64_t m_createTime = 0;
    int64_t m_updateTime = 0;
    unsigned m_fields = 0;
};

// A change of the friend list; content is JSON whose form depends on type:
// 1 {"accid", "type" (verify type), "msg"}, 2 {"accid"}, 3 {"info": profile},
// 5 {"list": [profiles]}. The parsers fail on another type or broken content.
struct FriendChangeEvent {
    int type = 0;
    std::string content;

    bool ParseAdd(std::string *accid, NIMVerifyType *verifyType, std::string *msg = nullptr) const;
    bool ParseDelete(std::string *accid) const;
    bool ParseUpdate(FriendProfile *profile) const;
    bool ParseSync(std::list<FriendProfile> *profiles) const;

    static FriendChangeEvent Add(const std::string &accid, NIMVerifyType verifyType, const std::string &msg);
    static FriendChangeEvent Delete(const std::string &accid);
    static FriendChangeEvent Update(const FriendProfile &profile);
    static FriendChangeEvent Sync(const std::list<FriendProfile> &profiles);

    std::string ToJson() const;
    static bool Parse(const std::string &text, FriendChangeEvent *rec);
};

// A change of the black list or the mute list; content is the service's JSON.
struct SpecialRelationshipChangeEvent {
    int type = 0;
    std::string content;

    std::string ToJson() const;
    static bool Parse(const std::string &text, SpecialRelationshipChangeEvent *rec);
};

// The answer of the friend list: {"res_code", "list": [profiles]}.
struct FriendListRes {
    NIMResCode res_code = 0;
    std::list<FriendProfile> list;

    std::string ToJson() const;
    static bool Parse(const std::string &text, FriendListRes *rec);
};

// The answer of one profile: {"accid", "info": profile}.
struct FriendProfileRes {
    std::string accid;
    FriendProfile profile;

    std::string ToJson() const;
    static bool Parse(const std::string &text, FriendProfileRes *rec);
};

// Lists of records in JSON: a "list" member of an object.
Json::Value profilesToJson(const std::list<FriendProfile> &profiles);
bool profilesFromJson(const Json::Value &list, std::list<FriendProfile> *out);

} // namespace nim

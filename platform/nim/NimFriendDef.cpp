#include "platform/nim/NimFriendDef.h"

#include "platform/nim/NimJson.h"

#include <json/json.h>

namespace nim {

namespace {

    bool parseContent(const FriendChangeEvent &event, int type, Json::Value *out)
    {
        return event.type == type && json::parseObject(event.content, out);
    }

    bool readTypeAndContent(const std::string &text, int *type, std::string *content)
    {
        Json::Value v;
        int t = 0;
        std::string c;
        if (!(json::parseObject(text, &v) && json::get(v, "type", &t) && json::get(v, "content", &c)))
            return false;
        *type = t;
        *content = c;
        return true;
    }

    std::string writeTypeAndContent(int type, const std::string &content)
    {
        Json::Value v(Json::objectValue);
        v["type"] = type;
        v["content"] = content;
        return json::write(v);
    }

} // namespace

// ---------------------------------------------------------------- profile

Json::Value FriendProfile::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["accid"] = m_accid;
    if (isSet(kRelationship))
        v["relationship"] = m_relationship;
    if (isSet(kPassiveRelationship))
        v["passive_relationship"] = m_passiveRelationship;
    if (isSet(kSource))
        v["source"] = m_source;
    if (isSet(kAlias))
        v["alias"] = m_alias;
    if (isSet(kBits))
        v["bits"] = Json::Int64(m_bits);
    if (isSet(kEx))
        v["ex"] = m_ex;
    if (isSet(kCreateTime))
        v["create_timetag"] = Json::Int64(m_createTime);
    if (isSet(kUpdateTime))
        v["update_timetag"] = Json::Int64(m_updateTime);
    return v;
}

bool FriendProfile::FromJsonValue(const Json::Value &v, FriendProfile *rec)
{
    FriendProfile r;
    if (!json::get(v, "accid", &r.m_accid))
        return false;
    struct Int {
        const char *key;
        void (FriendProfile::*set)(int);
    };
    static const Int ints[] = {
        {"relationship", &FriendProfile::setRelationship},
        {"passive_relationship", &FriendProfile::setPassiveRelationship},
        {"source", &FriendProfile::setSource},
    };
    for (const Int &i : ints) {
        if (!json::has(v, i.key))
            continue;
        int n = 0;
        if (!json::get(v, i.key, &n))
            return false;
        (r.*i.set)(n);
    }
    struct Long {
        const char *key;
        void (FriendProfile::*set)(int64_t);
    };
    static const Long longs[] = {
        {"bits", &FriendProfile::setBits},
        {"create_timetag", &FriendProfile::setCreateTime},
        {"update_timetag", &FriendProfile::setUpdateTime},
    };
    for (const Long &l : longs) {
        if (!json::has(v, l.key))
            continue;
        int64_t n = 0;
        if (!json::get(v, l.key, &n))
            return false;
        (r.*l.set)(n);
    }
    struct Text {
        const char *key;
        void (FriendProfile::*set)(const std::string &);
    };
    static const Text texts[] = {{"alias", &FriendProfile::setAlias}, {"ex", &FriendProfile::setEx}};
    for (const Text &t : texts) {
        if (!json::has(v, t.key))
            continue;
        std::string s;
        if (!json::get(v, t.key, &s))
            return false;
        (r.*t.set)(s);
    }
    *rec = r;
    return true;
}

std::string FriendProfile::ToJson() const
{
    return json::write(ToJsonValue());
}

bool FriendProfile::Parse(const std::string &text, FriendProfile *rec)
{
    Json::Value v;
    return json::parseObject(text, &v) && FromJsonValue(v, rec);
}

Json::Value profilesToJson(const std::list<FriendProfile> &profiles)
{
    Json::Value list(Json::arrayValue);
    for (const FriendProfile &p : profiles)
        list.append(p.ToJsonValue());
    return list;
}

bool profilesFromJson(const Json::Value &list, std::list<FriendProfile> *out)
{
    if (!list.isArray())
        return false;
    std::list<FriendProfile> profiles;
    for (const Json::Value &item : list) {
        FriendProfile p;
        if (!FriendProfile::FromJsonValue(item, &p))
            return false;
        profiles.push_back(p);
    }
    *out = std::move(profiles);
    return true;
}

// ---------------------------------------------------------------- change event

bool FriendChangeEvent::ParseAdd(std::string *accid, NIMVerifyType *verifyType, std::string *msg) const
{
    Json::Value v;
    std::string a;
    int vt = 0;
    std::string m;
    if (!(parseContent(*this, kNIMFriendChangeTypeRequest, &v) && json::get(v, "accid", &a) && json::get(v, "type", &vt)
          && json::get(v, "msg", &m, false)))
        return false;
    if (vt < kNIMVerifyTypeAdd || vt > kNIMVerifyTypeReject)
        return false;
    *accid = a;
    *verifyType = static_cast<NIMVerifyType>(vt);
    if (msg)
        *msg = m;
    return true;
}

bool FriendChangeEvent::ParseDelete(std::string *accid) const
{
    Json::Value v;
    std::string a;
    if (!(parseContent(*this, kNIMFriendChangeTypeDel, &v) && json::get(v, "accid", &a)))
        return false;
    *accid = a;
    return true;
}

bool FriendChangeEvent::ParseUpdate(FriendProfile *profile) const
{
    Json::Value v;
    return parseContent(*this, kNIMFriendChangeTypeUpdate, &v) && json::has(v, "info")
        && FriendProfile::FromJsonValue(v["info"], profile);
}

bool FriendChangeEvent::ParseSync(std::list<FriendProfile> *profiles) const
{
    Json::Value v;
    return parseContent(*this, kNIMFriendChangeTypeSyncList, &v) && json::has(v, "list")
        && profilesFromJson(v["list"], profiles);
}

FriendChangeEvent FriendChangeEvent::Add(const std::string &accid, NIMVerifyType verifyType, const std::string &msg)
{
    Json::Value v(Json::objectValue);
    v["accid"] = accid;
    v["type"] = static_cast<int>(verifyType);
    v["msg"] = msg;
    return FriendChangeEvent {kNIMFriendChangeTypeRequest, json::write(v)};
}

FriendChangeEvent FriendChangeEvent::Delete(const std::string &accid)
{
    Json::Value v(Json::objectValue);
    v["accid"] = accid;
    return FriendChangeEvent {kNIMFriendChangeTypeDel, json::write(v)};
}

FriendChangeEvent FriendChangeEvent::Update(const FriendProfile &profile)
{
    Json::Value v(Json::objectValue);
    v["info"] = profile.ToJsonValue();
    return FriendChangeEvent {kNIMFriendChangeTypeUpdate, json::write(v)};
}

FriendChangeEvent FriendChangeEvent::Sync(const std::list<FriendProfile> &profiles)
{
    Json::Value v(Json::objectValue);
    v["list"] = profilesToJson(profiles);
    return FriendChangeEvent {kNIMFriendChangeTypeSyncList, json::write(v)};
}

std::string FriendChangeEvent::ToJson() const
{
    return writeTypeAndContent(type, content);
}

bool FriendChangeEvent::Parse(const std::string &text, FriendChangeEvent *rec)
{
    return readTypeAndContent(text, &rec->type, &rec->content);
}

std::string SpecialRelationshipChangeEvent::ToJson() const
{
    return writeTypeAndContent(type, content);
}

bool SpecialRelationshipChangeEvent::Parse(const std::string &text, SpecialRelationshipChangeEvent *rec)
{
    return readTypeAndContent(text, &rec->type, &rec->content);
}

// ---------------------------------------------------------------- answers

std::string FriendListRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["res_code"] = res_code;
    v["list"] = profilesToJson(list);
    return json::write(v);
}

bool FriendListRes::Parse(const std::string &text, FriendListRes *rec)
{
    Json::Value v;
    FriendListRes r;
    if (!(json::parseObject(text, &v) && json::get(v, "res_code", &r.res_code)))
        return false;
    if (json::has(v, "list") && !profilesFromJson(v["list"], &r.list))
        return false;
    *rec = r;
    return true;
}

std::string FriendProfileRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["accid"] = accid;
    v["info"] = profile.ToJsonValue();
    return json::write(v);
}

bool FriendProfileRes::Parse(const std::string &text, FriendProfileRes *rec)
{
    Json::Value v;
    FriendProfileRes r;
    if (!(json::parseObject(text, &v) && json::get(v, "accid", &r.accid) && json::has(v, "info")
          && FriendProfile::FromJsonValue(v["info"], &r.profile)))
        return false;
    *rec = r;
    return true;
}

} // namespace nim

/*
 * Converts the friend records to JSON and back. FriendProfile's optional members are listed in
 * three typed tables that the NimMarkedFields templates walk. Writing emits the account plus the
 * marked rows, and reading calls the setters, so every member present in the text becomes marked.
 * FriendChangeEvent carries a type and nested JSON text in content. Its static builders produce
 * the content for each type, and its Parse methods check the type before decoding the content. The
 * parsers here fill locals and write their outputs only on success.
 */
#include "platform/nim/NimFriendDef.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/NimMarkedFields.h"

#include <json/json.h>

namespace nim {

namespace {

    // The type is compared first, so content meant for another type is never decoded. The content
    // must parse to a JSON object.
    bool parseContent(const FriendChangeEvent &event, int type, Json::Value *out)
    {
        return event.type == type && json::parseObject(event.content, out);
    }

    // Both members are required; the outputs are assigned together, only after both reads succeed.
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

namespace {

    using IntMember = json::MarkedMember<FriendProfile, int>;
    using LongMember = json::MarkedMember<FriendProfile, int64_t>;
    using TextMember = json::MarkedMember<FriendProfile, const std::string &>;

    // Each row pairs a Field bit, a JSON key, a getter and a marking setter. A profile member
    // without a row is neither written nor read, so a new member needs a row here. Some keys
    // differ from the member names, such as createTime, whose key is "create_timetag".
    const IntMember kInts[] = {
        {FriendProfile::kRelationship, "relationship", &FriendProfile::relationship, &FriendProfile::setRelationship},
        {FriendProfile::kPassiveRelationship, "passive_relationship", &FriendProfile::passiveRelationship,
         &FriendProfile::setPassiveRelationship},
        {FriendProfile::kSource, "source", &FriendProfile::source, &FriendProfile::setSource},
    };
    const LongMember kLongs[] = {
        {FriendProfile::kBits, "bits", &FriendProfile::bits, &FriendProfile::setBits},
        {FriendProfile::kCreateTime, "create_timetag", &FriendProfile::createTime, &FriendProfile::setCreateTime},
        {FriendProfile::kUpdateTime, "update_timetag", &FriendProfile::updateTime, &FriendProfile::setUpdateTime},
    };
    const TextMember kTexts[] = {
        {FriendProfile::kAlias, "alias", &FriendProfile::alias, &FriendProfile::setAlias},
        {FriendProfile::kEx, "ex", &FriendProfile::ex, &FriendProfile::setEx},
    };

} // namespace

Json::Value FriendProfile::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    // The account is written unconditionally, even when it is empty; the other members appear only
    // when marked.
    v["accid"] = m_accid;
    json::writeMarked(*this, kInts, &v);
    json::writeMarked(*this, kLongs, &v);
    json::writeMarked(*this, kTexts, &v);
    return v;
}

bool FriendProfile::FromJsonValue(const Json::Value &v, FriendProfile *rec)
{
    FriendProfile r;
    // accid is required; every other member is optional, but a present member of the wrong type
    // fails. Because r starts fresh, the fields of the result are exactly the keys the object
    // holds.
    if (!(json::get(v, "accid", &r.m_accid) && json::readMarked(v, kInts, &r) && json::readMarked(v, kLongs, &r)
          && json::readMarked(v, kTexts, &r)))
        return false;
    *rec = r;
    return true;
}

std::string FriendProfile::ToJson() const
{
    return json::writeRecord(*this);
}

bool FriendProfile::Parse(const std::string &text, FriendProfile *rec)
{
    return json::parseRecord(text, rec);
}

Json::Value profilesToJson(const std::list<FriendProfile> &profiles)
{
    Json::Value list(Json::arrayValue);
    for (const FriendProfile &p : profiles)
        list.append(p.ToJsonValue());
    return list;
}

// A non-array fails, and so does the whole list when one element fails, leaving *out unchanged. An
// empty array yields an empty list.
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
    // msg may be missing and then stays empty; accid and the verify type are required.
    if (!(parseContent(*this, kNIMFriendChangeTypeRequest, &v) && json::get(v, "accid", &a) && json::get(v, "type", &vt)
          && json::get(v, "msg", &m, false)))
        return false;
    // Only values 1 to 4 pass. For example, 0 or 5 fails here, so the cast below always yields a
    // named NIMVerifyType.
    if (vt < kNIMVerifyTypeAdd || vt > kNIMVerifyTypeReject)
        return false;
    *accid = a;
    *verifyType = static_cast<NIMVerifyType>(vt);
    // msg defaults to null, and then the message is read but discarded.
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
    // "info" must be present. A non-object "info" fails, because reading the required accid from
    // it fails.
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
    // The content is nested JSON text, so ToJson later embeds it as an escaped string. For
    // example, Delete("a") has the content {"accid":"a"}, and its ToJson is
    // {"content":"{\"accid\":\"a\"}","type":2}.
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
    // readTypeAndContent assigns both members only on success, so a failed parse leaves rec as it
    // was.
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
    // The list is optional, and a missing list leaves it empty; a list that is present but broken
    // fails the whole parse.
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
    // The top-level accid and the "info" profile (with its own accid) are both required.
    if (!(json::parseObject(text, &v) && json::get(v, "accid", &r.accid) && json::has(v, "info")
          && FriendProfile::FromJsonValue(v["info"], &r.profile)))
        return false;
    *rec = r;
    return true;
}

} // namespace nim

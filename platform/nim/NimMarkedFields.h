#pragma once

// What the records with marked fields (FriendProfile, UserNameCard) share:
// each optional member is one table row of its Field bit, JSON key, getter
// and marking setter. ToJsonValue writes the marked rows, FromJsonValue
// reads the rows the object holds through the setters (so they are marked),
// and a merge copies the marked rows of another record.

#include "platform/nim/NimJson.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace nim {
namespace json {

// T is how the getter returns and the setter takes the value: int, int64_t
// or const std::string &.
template <typename Rec, typename T>
struct MarkedMember {
    unsigned field;
    const char *key;
    T (Rec::*get)() const;
    void (Rec::*set)(T);
};

inline Json::Value valueOf(int v) { return Json::Value(v); }
inline Json::Value valueOf(int64_t v) { return Json::Value(Json::Int64(v)); }
inline Json::Value valueOf(const std::string &v) { return Json::Value(v); }

template <typename Rec, typename T, std::size_t N>
void writeMarked(const Rec &rec, const MarkedMember<Rec, T> (&members)[N], Json::Value *out)
{
    for (const MarkedMember<Rec, T> &m : members) {
        if (rec.fields() & m.field)
            (*out)[m.key] = valueOf((rec.*m.get)());
    }
}

// False when a member the object holds has the wrong type.
template <typename Rec, typename T, std::size_t N>
bool readMarked(const Json::Value &object, const MarkedMember<Rec, T> (&members)[N], Rec *rec)
{
    for (const MarkedMember<Rec, T> &m : members) {
        if (!has(object, m.key))
            continue;
        std::decay_t<T> v {};
        if (!get(object, m.key, &v))
            return false;
        (rec->*m.set)(v);
    }
    return true;
}

template <typename Rec, typename T, std::size_t N>
void mergeMarked(const Rec &from, const MarkedMember<Rec, T> (&members)[N], Rec *into)
{
    for (const MarkedMember<Rec, T> &m : members) {
        if (from.fields() & m.field)
            (into->*m.set)((from.*m.get)());
    }
}

// The text forms every such record has.
template <typename Rec>
std::string writeRecord(const Rec &rec)
{
    return write(rec.ToJsonValue());
}

template <typename Rec>
bool parseRecord(const std::string &text, Rec *rec)
{
    Json::Value v;
    return parseObject(text, &v) && Rec::FromJsonValue(v, rec);
}

} // namespace json
} // namespace nim

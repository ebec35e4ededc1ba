/*
 * Converts an IMImage to and from JSON. The Value forms do the work, and ToJson and Parse wrap
 * them with writing and parsing of text.
 */
#include "platform/nim/NimNosDef.h"

#include "platform/nim/NimJson.h"

#include <json/json.h>

namespace nim {

Json::Value IMImage::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    if (!md5.empty())
        v["md5"] = md5;
    // A size of 0 is left out, and Parse then gives 0 again, so the round trip holds. w and h are
    // always written, even when 0.
    if (size > 0)
        v["size"] = Json::Int64(size);
    v["w"] = w;
    v["h"] = h;
    if (!ext.empty())
        v["ext"] = ext;
    if (!url.empty())
        v["url"] = url;
    if (!name.empty())
        v["name"] = name;
    return v;
}

bool IMImage::FromJsonValue(const Json::Value &v, IMImage *rec)
{
    // Members are read into a fresh record and copied out only when every one passed, so rec is
    // untouched when the parse fails.
    IMImage r;
    if (!(v.isObject() && json::get(v, "md5", &r.md5, false) && json::get(v, "size", &r.size, false)
          && json::get(v, "w", &r.w, false) && json::get(v, "h", &r.h, false) && json::get(v, "ext", &r.ext, false)
          && json::get(v, "url", &r.url, false) && json::get(v, "name", &r.name, false)))
        return false;
    *rec = r;
    return true;
}

std::string IMImage::ToJson() const
{
    return json::write(ToJsonValue());
}

bool IMImage::Parse(const std::string &text, IMImage *rec)
{
    Json::Value v;
    return json::parseObject(text, &v) && FromJsonValue(v, rec);
}

} // namespace nim

#pragma once

// A picture as the IM service describes it (upload result, picture message
// attachment). ToJson writes "size" only when above 0 and the texts only when
// they are not empty; every member is optional when parsing, but one of the
// wrong type fails the parse.

#include <cstdint>
#include <string>

namespace Json {
class Value;
}

namespace nim {

struct IMImage {
    std::string md5;
    int64_t size = 0; // bytes
    int w = 0;
    int h = 0;
    std::string ext; // ".png"
    std::string url;
    std::string name;

    std::string ToJson() const;
    static bool Parse(const std::string &text, IMImage *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, IMImage *rec);
};

} // namespace nim

#include "platform/nim/NimJson.h"

#include <json/json.h>

#include <exception>
#include <memory>

namespace nim {
namespace json {

std::string write(const Json::Value &value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool parseObject(const std::string &text, Json::Value *out)
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["rejectDupKeys"] = false;
    builder["stackLimit"] = 64;
    Json::Value root;
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    if (!root.isObject())
        return false;
    *out = root;
    return true;
}

bool has(const Json::Value &object, const char *key)
{
    return object.isObject() && object.isMember(key);
}

namespace {

// Common shape of every member read: the member, or null when absent.
const Json::Value *member(const Json::Value &object, const char *key)
{
    if (!object.isObject())
        return nullptr;
    return object.find(key, key + std::char_traits<char>::length(key));
}

} // namespace

bool get(const Json::Value &object, const char *key, std::string *out, bool required)
{
    const Json::Value *v = member(object, key);
    if (!v)
        return !required && object.isObject();
    if (!v->isString())
        return false;
    *out = v->asString();
    return true;
}

bool get(const Json::Value &object, const char *key, int *out, bool required)
{
    const Json::Value *v = member(object, key);
    if (!v)
        return !required && object.isObject();
    if (!v->isInt() || v->isBool())
        return false;
    *out = v->asInt();
    return true;
}

bool get(const Json::Value &object, const char *key, int64_t *out, bool required)
{
    const Json::Value *v = member(object, key);
    if (!v)
        return !required && object.isObject();
    if (!v->isInt64() || v->isBool())
        return false;
    *out = v->asInt64();
    return true;
}

bool get(const Json::Value &object, const char *key, bool *out, bool required)
{
    const Json::Value *v = member(object, key);
    if (!v)
        return !required && object.isObject();
    if (!v->isBool())
        return false;
    *out = v->asBool();
    return true;
}

bool get(const Json::Value &object, const char *key, std::vector<std::string> *out, bool required)
{
    const Json::Value *v = member(object, key);
    if (!v)
        return !required && object.isObject();
    if (!v->isArray())
        return false;
    std::vector<std::string> items;
    for (const Json::Value &item : *v) {
        if (!item.isString())
            return false;
        items.push_back(item.asString());
    }
    *out = std::move(items);
    return true;
}

} // namespace json
} // namespace nim

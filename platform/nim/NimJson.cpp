/*
 * Wraps jsoncpp for the records: one reader and one writer per thread, built on first use, a
 * parser that accepts only an object root, and typed member reads. Each read checks presence and
 * type before converting, and writes its output only on success.
 */
#include "platform/nim/NimJson.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <sstream>

namespace nim {
namespace json {

namespace {

// Building a reader or writer costs more than a small parse (its settings are
// a JSON object themselves): each thread keeps one of each. A parse starts
// from a clean state, also after one that threw.
Json::CharReader &reader()
{
    thread_local std::unique_ptr<Json::CharReader> r;
    if (!r) {
        Json::CharReaderBuilder builder;
        // Strict mode is taken as the base, then duplicate keys are allowed and nesting is capped
        // at 64 levels.
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        builder["rejectDupKeys"] = false;
        builder["stackLimit"] = 64;
        r.reset(builder.newCharReader());
    }
    return *r;
}

} // namespace

std::string write(const Json::Value &value)
{
    thread_local std::unique_ptr<Json::StreamWriter> writer;
    if (!writer) {
        Json::StreamWriterBuilder builder;
        // An empty indentation makes the writer emit the whole value on one line.
        builder["indentation"] = "";
        writer.reset(builder.newStreamWriter());
    }
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

bool parseObject(const std::string &text, Json::Value *out)
{
    Json::Value root;
    // Parsing that throws, such as nesting beyond the stack limit, is turned into false, like a
    // syntax error.
    try {
        std::string errors;
        if (!reader().parse(text.data(), text.data() + text.size(), &root, &errors))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    // Text such as "[1]" or "5" is valid JSON but fails here.
    if (!root.isObject())
        return false;
    // The swap happens last, so *out is changed only after a successful parse to an object.
    out->swap(root);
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
    // isInt also checks the range, so asInt cannot throw. For example, 3000000000 fails here but
    // passes the int64_t overload.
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
    // One non-string element fails the whole read, and *out keeps its old items.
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

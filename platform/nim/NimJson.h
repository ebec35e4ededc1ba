#pragma once

// JSON text helpers shared by the records and the service. Nothing here
// throws: jsoncpp's own exceptions (nesting limit, out-of-range conversions)
// are caught or avoided by checking types before reading.

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace nim {
namespace json {

// Compact one-line text of a value.
std::string write(const Json::Value &value);

// Parses text whose root is an object; false for anything else, for trailing
// garbage, and for nesting deeper than a sane limit.
bool parseObject(const std::string &text, Json::Value *out);

// Type-checked member reads. A missing member fails only when required; a
// member of the wrong type always fails. The out value is untouched on failure.
bool get(const Json::Value &object, const char *key, std::string *out, bool required = true);
bool get(const Json::Value &object, const char *key, int *out, bool required = true);
bool get(const Json::Value &object, const char *key, int64_t *out, bool required = true);
bool get(const Json::Value &object, const char *key, bool *out, bool required = true);
bool get(const Json::Value &object, const char *key, std::vector<std::string> *out, bool required = true);

// True when the object has the member (any type).
bool has(const Json::Value &object, const char *key);

} // namespace json
} // namespace nim

/*
 * Encodes and decodes the frames on the IM link. Writers build a JSON object and prefix its
 * compact text with a 4-byte big-endian length. FrameReader gathers incoming bytes and returns
 * whole bodies. decodeRequest and decodeServerMessage check a body for UTF-8 and JSON object form
 * before reading its fields.
 */
#include "platform/nim/remote/ImWire.h"

#include "platform/nim/NimJson.h"

#include <json/json.h>

namespace nim {
namespace wire {

const char *const kHelloKind = "qx_server_hello";

std::uint32_t readLength(const char *four)
{
    const auto *b = reinterpret_cast<const unsigned char *>(four);
    // Big-endian: bytes 00 00 01 02 give 258.
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

std::string frame(const Json::Value &object)
{
    const std::string body = json::write(object);
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string out;
    out.reserve(body.size() + 4);
    // Most significant byte first; a 300-byte body is prefixed 00 00 01 2C.
    out.push_back(char((n >> 24) & 0xff));
    out.push_back(char((n >> 16) & 0xff));
    out.push_back(char((n >> 8) & 0xff));
    out.push_back(char(n & 0xff));
    out += body;
    return out;
}

bool isValidUtf8(const std::string &text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        // 0xC0 and 0xC1 are rejected because they only start overlong two-byte forms, and so are
        // bytes above 0xF4, which would start values past U+10FFFF.
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its continuation bytes must all lie inside the text; a lead byte at
        // the end fails.
        if (i + std::size_t(extra) >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = s[i + std::size_t(k)];
            if ((cc & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff))
            || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

int decodeRequest(const std::string &body, Request *out)
{
    Json::Value v;
    if (!isValidUtf8(body) || !json::parseObject(body, &v))
        return kErrorBadFrame;
    int64_t id = 0;
    const bool hasId = json::get(v, "id", &id);
    // The id is stored as soon as it reads as non-negative, so the caller can address an error
    // answer to it even when op is bad.
    if (hasId && id >= 0)
        out->id = id;
    if (!hasId || id < 0 || !json::get(v, "op", &out->op) || out->op.empty())
        return kErrorBadFrame;
    // A missing args becomes an empty object, while args that is present but not an object is
    // refused.
    if (!json::has(v, "args")) {
        out->args = Json::Value(Json::objectValue);
        return 0;
    }
    if (!v["args"].isObject())
        return kErrorBadFrame;
    out->args = v["args"];
    return 0;
}

bool decodeServerMessage(const std::string &body, ServerMessage *out)
{
    Json::Value v;
    if (!isValidUtf8(body) || !json::parseObject(body, &v))
        return false;
    // An event is told apart by its kind member and needs no re.
    if (json::has(v, "kind")) {
        out->kind = ServerMessage::Event;
        return json::get(v, "kind", &out->name) && json::get(v, "json", &out->json);
    }
    if (!json::get(v, "re", &out->re))
        return false;
    // With error present the message is an Error, and any json member is ignored.
    if (json::has(v, "error")) {
        out->kind = ServerMessage::Error;
        return json::get(v, "error", &out->error);
    }
    out->kind = ServerMessage::Answer;
    return json::get(v, "json", &out->json);
}

std::string requestFrame(std::int64_t id, const std::string &op, const Json::Value &args)
{
    Json::Value v(Json::objectValue);
    v["id"] = Json::Int64(id);
    v["op"] = op;
    // Arguments that are not an object go out as {}, which decodeRequest accepts.
    v["args"] = args.isObject() ? args : Json::Value(Json::objectValue);
    return frame(v);
}

std::string answerFrame(std::int64_t re, const std::string &json)
{
    Json::Value v(Json::objectValue);
    v["re"] = Json::Int64(re);
    v["json"] = json;
    return frame(v);
}

std::string errorFrame(std::int64_t re, int code)
{
    Json::Value v(Json::objectValue);
    v["re"] = Json::Int64(re);
    v["error"] = code;
    return frame(v);
}

std::string eventFrame(const std::string &kind, const std::string &json)
{
    // Written by hand (the members in the writer's order): the server sends
    // one per member for every room message.
    const std::string body = "{\"json\":" + Json::valueToQuotedString(json.c_str()) + ",\"kind\":"
                             + Json::valueToQuotedString(kind.c_str()) + "}";
    // The same length prefix as frame() writes.
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string out;
    out.reserve(body.size() + 4);
    out.push_back(char((n >> 24) & 0xff));
    out.push_back(char((n >> 16) & 0xff));
    out.push_back(char((n >> 8) & 0xff));
    out.push_back(char(n & 0xff));
    out += body;
    return out;
}

void FrameReader::feed(const char *data, std::size_t size)
{
    if (m_broken)
        return;
    // Consumed bytes are dropped only once they make up half the buffer or more, so erasing stays
    // cheap; at offset 60 of 100, the 60 bytes go before the new data is appended.
    if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(data, size);
}

bool FrameReader::next(std::string *body)
{
    if (m_broken || buffered() < 4)
        return false;
    const std::uint32_t n = readLength(m_buffer.data() + m_offset);
    // The length is checked before waiting for the body, so an oversized length breaks the reader
    // at once instead of buffering up to it.
    if (n > kMaxFrame) {
        m_broken = true;
        m_buffer.clear();
        m_offset = 0;
        return false;
    }
    // A partial body stays buffered until later feeds complete it.
    if (buffered() < 4 + std::size_t(n))
        return false;
    // A zero length gives an empty body and true, which is how a keep-alive frame arrives.
    body->assign(m_buffer, m_offset + 4, n);
    m_offset += 4 + std::size_t(n);
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return true;
}

} // namespace wire
} // namespace nim

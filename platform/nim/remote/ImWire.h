#pragma once

// The wire between the IM service hosted by the local server and the
// programs that use it: frames of a 4-byte big-endian length and one JSON
// object each.
//   request  {"id":n,"op":"…","args":{…}}   n > 0 when an answer (or, for a
//                                            registration, the events) is wanted
//   answer   {"re":n,"json":"…"}            or {"re":n,"error":code} when refused
//   event    {"kind":"…","json":"…"}
// A frame of length 0 is a program's keep-alive (sent every minute while
// idle, so that the server's idle time-out never ends a quiet session).
// Both sides read frames with FrameReader and decode them here, so one reader
// is fuzzed for both.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace nim {
namespace wire {

// A frame longer than this closes the link.
constexpr std::uint32_t kMaxFrame = 4u * 1024u * 1024u;
constexpr int kKeepAliveSeconds = 60;

// The event a server sends first on every connection: {"files":port}, the
// port of its file host on the same address.
extern const char *const kHelloKind;

// Error codes of refused requests.
constexpr int kErrorBadFrame = 400;   // not UTF-8, not an object, fields missing or of the wrong type
constexpr int kErrorForbidden = 403;  // names another sender, or another account while signed in
constexpr int kErrorUnknownOp = 404;
constexpr int kErrorRefused = 406;    // the service refused it (bad arguments, before Init)

std::uint32_t readLength(const char *four);
// Length prefix plus the object's compact text.
std::string frame(const Json::Value &object);

bool isValidUtf8(const std::string &text);

struct Request {
    std::int64_t id = 0;
    std::string op;
    Json::Value args;
};
// 0 when body is a well-formed request, else the error code to answer with
// (the id is filled whenever it could be read).
int decodeRequest(const std::string &body, Request *out);

struct ServerMessage {
    enum Kind { Answer, Error, Event };
    Kind kind = Answer;
    std::int64_t re = 0;
    int error = 0;
    std::string name; // an event's kind
    std::string json; // the answer's or event's JSON text
};
bool decodeServerMessage(const std::string &body, ServerMessage *out);

std::string requestFrame(std::int64_t id, const std::string &op, const Json::Value &args);
std::string answerFrame(std::int64_t re, const std::string &json);
std::string errorFrame(std::int64_t re, int code);
std::string eventFrame(const std::string &kind, const std::string &json);

// Incremental reader: bytes in, whole frame bodies out. After a length over
// kMaxFrame it stays broken (the link must be closed).
class FrameReader
{
public:
    void feed(const char *data, std::size_t size);
    // True with the next body when one is complete.
    bool next(std::string *body);
    bool broken() const { return m_broken; }
    std::size_t buffered() const { return m_buffer.size() - m_offset; }

private:
    std::string m_buffer;
    std::size_t m_offset = 0;
    bool m_broken = false;
};

} // namespace wire
} // namespace nim

#pragma once

// What the nim / nim_chatroom functions share: sending a request of the
// program's client, and turning an answer's JSON into a record before the
// program's callback runs (an unreadable answer is logged, not delivered).

#include "platform/nim/NimResCode.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimService.h"

#include <QtGlobal>

#include <functional>
#include <string>

namespace nim {
namespace api {

inline bool request(const char *op, Json::Value args = Json::Value(Json::objectValue), JsonSink sink = JsonSink())
{
    NimRequest req;
    req.op = op;
    req.args = std::move(args);
    req.sink = std::move(sink);
    return dispatchRequest(std::move(req));
}

template <class Rec, class Callback>
JsonSink recordSink(const char *op, const Callback &cb)
{
    if (!cb)
        return JsonSink();
    return [op, cb](const std::string &text) {
        Rec rec;
        if (!Rec::Parse(text, &rec)) {
            qWarning("nim: unreadable answer to %s", op);
            return;
        }
        cb(rec);
    };
}

inline JsonSink codeSink(const char *op, const std::function<void(NIMResCode)> &cb)
{
    if (!cb)
        return JsonSink();
    return [op, cb](const std::string &text) {
        NIMResCode code = 0;
        if (!ParseResCode(text, &code)) {
            qWarning("nim: unreadable answer to %s", op);
            return;
        }
        cb(code);
    };
}

inline JsonSink voidSink(const std::function<void()> &cb)
{
    if (!cb)
        return JsonSink();
    return [cb](const std::string &) { cb(); };
}

} // namespace api
} // namespace nim

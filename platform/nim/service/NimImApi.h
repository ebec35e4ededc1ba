#pragma once

// A record sink whose callback is a lambda that unpacks the record for the
// caller's callback (the caller has already checked that one is given).

#include "platform/nim/service/NimApiSupport.h"

#include <functional>
#include <utility>

namespace nim {
namespace api {

    template <class Rec, class Fn> JsonSink unpackSink(const char *op, Fn fn)
    {
        return recordSink<Rec>(op, std::function<void(const Rec &)>(std::move(fn)));
    }

} // namespace api
} // namespace nim

// The IM service over TCP: events and answers handed to the program's
// callbacks on the delivery thread, and the rooms the events tell of.

#include "platform/nim/remote/RemoteServiceParts.h"

namespace nim {

void RemoteService::Impl::deliverLocked(Delivery d)
{
    std::lock_guard<std::mutex> lock(deliveryMutex);
    deliveries.push_back(std::move(d));
    deliveryWake.notify_all();
}

void RemoteService::Impl::runDeliveries()
{
    std::unique_lock<std::mutex> lock(deliveryMutex);
    while (true) {
        deliveryWake.wait(lock, [this] { return deliveryStop || !deliveries.empty(); });
        if (deliveryStop)
            return;
        Delivery d = std::move(deliveries.front());
        deliveries.pop_front();
        lock.unlock();
        JsonSink sink;
        {
            std::lock_guard<std::mutex> state(m);
            if (d.generation == generation[d.library]) {
                if (d.sink) {
                    sink = d.sink;
                } else {
                    auto &bySink = sinks[d.library];
                    auto it = bySink.find(d.kind);
                    if (it != bySink.end())
                        sink = it->second;
                }
            }
        }
        if (sink) {
            try {
                sink(d.json);
            } catch (const std::exception &e) {
                qWarning("nim: a callback threw: %s", e.what());
            } catch (...) {
                qWarning("nim: a callback threw");
            }
        }
        lock.lock();
    }
}

void RemoteService::Impl::trackRoomsLocked(const std::string &kind, const std::string &text)
{
    if (kind != kRoomRegEnter && kind != kRoomRegExit)
        return;
    Json::Value v;
    int64_t room = 0;
    if (!json::parseObject(text, &v) || !json::get(v, "room_id", &room))
        return;
    int step = 0;
    int code = 0;
    json::get(v, "error_code", &code, false);
    // A room is wanted from its entry request on (RemoteService.cpp); a
    // success adds nothing, so an entry that comes after the exit does not
    // make the room wanted again: it marks a wanted room as one the service
    // let the account into, which the re-login enters as the link's own.
    if (kind == kRoomRegExit) {
        rooms.erase(room);
    } else if (json::get(v, "step", &step) && step == nim_chatroom::kNIMChatRoomEnterStepRoomAuthOver) {
        if (code != kNIMResSuccess) {
            rooms.erase(room);
        } else {
            auto wanted = rooms.find(room);
            if (wanted != rooms.end())
                wanted->second.want = RoomWant::In;
        }
    }
}

} // namespace nim

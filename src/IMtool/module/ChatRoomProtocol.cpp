/*
 * Encodes lesson-room messages into type, attachment and extension triples and decodes received
 * messages into a RoomEvent. Text and pictures carry their content directly. Controls are custom
 * messages whose attachment is either a one-character code or a compact JSON object chosen by
 * Msg_type. Decoding checks every field it reads: UTF-8, no NUL, bounded nesting and exact member
 * types. For the own-status kinds it also checks that UserId is the sender, and any failure
 * becomes Drop with a fixed reason. RoomFloodGuard counts chat in fixed windows under its own
 * mutex.
 */
#include "IMtool/module/ChatRoomProtocol.h"

#include "platform/nim/NimNosDef.h"

#include <json/json.h>

#include <cstring>
#include <exception>
#include <memory>

namespace nim_varorudez {

using nim_chatroom::ChatRoomMemberInfo;
using nim_chatroom::ChatRoomMessage;

namespace ChatRoomProtocol {

namespace {

// Every control, whether a code or JSON, is a custom message; ext stays empty unless function()
// sets it.
RoomPayload custom(const std::string &attach, const std::string &ext = std::string())
{
    return RoomPayload{nim_chatroom::kNIMChatRoomMsgTypeCustom, attach, ext};
}

// These are the two members every JSON control carries; the encoders add UserId, NickName or Data
// as the kind needs.
Json::Value control(int msgType, int status)
{
    Json::Value v(Json::objectValue);
    v["Msg_type"] = msgType;
    v["Status"] = status;
    return v;
}

// One reader per thread: a CharReader keeps parse state, so it is not shared.
// Nesting is capped well below what could exhaust a thread's stack; past it
// jsoncpp throws, which the caller catches.
Json::CharReader &reader()
{
    // Built on the thread's first call and kept for the life of the thread.
    thread_local std::unique_ptr<Json::CharReader> r = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["failIfExtra"] = true; // a control is one object and nothing after it
        builder["stackLimit"] = 64;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return *r;
}

// Returns void, so a void caller can end with return drop(e, ...).
void drop(RoomEvent &e, const char *reason)
{
    e.kind = RoomEvent::Drop;
    e.reason = reason;
}

// The members a control object may have, found in one pass over the object
// (cheaper than a lookup per name); null when absent.
struct ControlMembers {
    const Json::Value *msgType = nullptr;
    const Json::Value *status = nullptr;
    const Json::Value *userId = nullptr;
    const Json::Value *nickName = nullptr;
    const Json::Value *data = nullptr;
};

// memberName gives a start and end rather than a NUL-terminated name, so the length is compared
// first; "Msg_types" (9 bytes) therefore does not match "Msg_type" (8).
bool named(const char *name, const char *end, const char *key, size_t keyLength)
{
    return static_cast<size_t>(end - name) == keyLength && std::memcmp(name, key, keyLength) == 0;
}

ControlMembers members(const Json::Value &object)
{
    ControlMembers m;
    // Unknown members are ignored; the stored pointers point into object and are valid only while
    // it lives.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const char *end = nullptr;
        const char *name = it.memberName(&end);
        if (!name)
            continue;
        if (named(name, end, "Msg_type", 8))
            m.msgType = &*it;
        else if (named(name, end, "Status", 6))
            m.status = &*it;
        else if (named(name, end, "UserId", 6))
            m.userId = &*it;
        else if (named(name, end, "NickName", 8))
            m.nickName = &*it;
        else if (named(name, end, "Data", 4))
            m.data = &*it;
    }
    return m;
}

// A missing member reads as 0; a present one of another type fails.
bool readInt(const Json::Value *v, int *out)
{
    if (!v) {
        *out = 0;
        return true;
    }
    // jsoncpp's isInt also accepts a real with an integral value in int range, so 7.0 reads as 7,
    // while 7.5 or 3000000000 fail.
    if (!v->isInt() || v->isBool())
        return false;
    *out = v->asInt();
    return true;
}

// A missing member reads as empty; a present one of another type fails.
bool readText(const Json::Value *v, std::string *out)
{
    if (!v) {
        out->clear();
        return true;
    }
    if (!v->isString())
        return false;
    const char *begin = nullptr;
    const char *end = nullptr;
    // Copies by begin and end, so embedded NULs would be kept; decodeControl refuses NUL bytes
    // before parsing.
    v->getString(&begin, &end);
    out->assign(begin, end);
    return true;
}

// JSON text is UTF-8; jsoncpp does not check, so texts read from it would
// carry whatever bytes a sender put there.
bool isUtf8(const std::string &s)
{
    // Checks well-formed UTF-8: continuation bytes present and valid, no overlong forms, no
    // surrogates and nothing past U+10FFFF.
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const auto *end = p + s.size();
    while (p < end) {
        // Plain ASCII eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            // memcpy avoids an unaligned load; if no byte of the eight has its high bit set, all
            // eight are ASCII.
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n = 0;
        uint32_t cp = 0;
        // The lead byte gives n, the number of continuation bytes, and its payload bits; a
        // continuation byte as lead, or 0xF8 and above, fails.
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence needs n + 1 bytes from p; fewer left means it is cut off.
        if (end - p <= n)
            return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // For example, C0 80 decodes to cp 0, below kMin[1] = 0x80, so it fails as overlong; F4 90
        // 80 80 gives 0x110000 and fails as out of range.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

// Fills e from a JSON control attachment or sets Drop; e.sender must already be set, since kinds
// 10 and 11 compare UserId against it.
void decodeControl(const std::string &attach, RoomEvent &e)
{
    // jsoncpp stops at a NUL byte as if the text ended there.
    if (attach.find('\0') != std::string::npos)
        return drop(e, "attachment holds a NUL byte");
    if (!isUtf8(attach))
        return drop(e, "attachment is no UTF-8");
    Json::Value root;
    try {
        std::string errors;
        if (!reader().parse(attach.data(), attach.data() + attach.size(), &root, &errors))
            return drop(e, "attachment is no JSON");
    } catch (const std::exception &) {
        return drop(e, "attachment nests too deep");
    }
    // A top-level number, string or array parses but ends here.
    if (!root.isObject())
        return drop(e, "attachment is no JSON object");
    const ControlMembers m = members(root);
    int msgType = 0;
    int status = 0;
    // An absent Msg_type reads 0 and falls to the unknown case; an absent Status reads 0 and gives
    // on false.
    if (!readInt(m.msgType, &msgType) || !readInt(m.status, &status))
        return drop(e, "Msg_type or Status is no integer");
    // Any nonzero Status means on, e.g. 2 or -1.
    e.on = status != 0;
    switch (msgType) {
    case 7:
        e.kind = RoomEvent::MicStatus;
        return;
    case 8:
    case 10:
    case 11:
        if (!readText(m.userId, &e.userId) || !readText(m.nickName, &e.nickName))
            return drop(e, "UserId or NickName is no text");
        // Kind 8 speaks about another member, so its UserId is not compared with the sender.
        if (msgType == 8) {
            e.kind = RoomEvent::HandsMicStatus;
            return;
        }
        // A member speaks only for himself about his own stream and presence.
        if (e.userId != e.sender)
            return drop(e, "UserId is not the sender");
        // handsMicSuccStatus sends no NickName, so any received one is discarded.
        if (msgType == 10)
            e.nickName.clear();
        e.kind = msgType == 10 ? RoomEvent::HandsMicSuccStatus : RoomEvent::MembEnter;
        return;
    case 9: {
        // micList always sends Status 1.
        if (status == 0)
            return drop(e, "hands-up list with Status 0");
        const Json::Value *data = m.data;
        // micList leaves Data out for an empty list, so such a message decodes as Drop here.
        if (!data)
            return drop(e, "hands-up list without Data");
        if (!data->isArray())
            return drop(e, "Data is no array");
        // One bad entry drops the whole list; an entry without UserId or NickName gives empty
        // text, and the entry order is kept.
        for (const Json::Value &item : *data) {
            if (!item.isObject())
                return drop(e, "Data holds a non-object");
            const ControlMembers entry = members(item);
            ChatRoomMemberInfo info;
            if (!readText(entry.userId, &info.account_id) || !readText(entry.nickName, &info.nick))
                return drop(e, "UserId or NickName is no text");
            e.members.push_back(std::move(info));
        }
        // Reached when Data is an empty array.
        if (e.members.empty())
            return drop(e, "empty hands-up list");
        e.kind = RoomEvent::MicList;
        return;
    }
    default:
        return drop(e, "unknown Msg_type");
    }
}

bool isHex32(const std::string &s)
{
    if (s.size() != 32)
        return false;
    for (char c : s) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

// compare clamps the count to s's length, so a shorter s simply mismatches.
bool startsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace

// Empty indentation gives the one-line form; the trailing line feed is whitespace, which the
// strict reader accepts after the object.
std::string writeControl(const Json::Value &object)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, object) + "\n";
}

RoomPayload text(const std::string &text)
{
    return RoomPayload{nim_chatroom::kNIMChatRoomMsgTypeText, text, std::string()};
}

RoomPayload image(const nim::IMImage &image)
{
    // The attachment is the picture record's JSON from IMImage; receivers check it with
    // isValidImage.
    return RoomPayload{nim_chatroom::kNIMChatRoomMsgTypeImage, image.ToJson(), std::string()};
}

RoomPayload flower()
{
    // decode maps the single character '1' to Flower.
    return custom("1");
}

RoomPayload startLesson(const std::string &attach)
{
    // The caller gives the code as is; decode reads '2' as StartLesson and '3' as OverLesson.
    return custom(attach);
}

RoomPayload allMute(const std::string &attach)
{
    return custom(attach);
}

// ext carries on as the text "true" or "false". An unknown code gives an empty attachment, which
// decode parses as JSON and drops.
RoomPayload function(int code, bool on)
{
    std::string attach;
    switch (code) {
    case 1:
        attach = "4";
        break;
    case 2:
        attach = "5";
        break;
    case 8:
        attach = "6";
        break;
    default:
        break;
    }
    return custom(attach, on ? "true" : "false");
}

RoomPayload micStatus(int status)
{
    // For example, status 1 gives {"Msg_type":7,"Status":1} followed by a line feed.
    return custom(writeControl(control(7, status)));
}

RoomPayload handsMicStatus(int status, const std::string &userId, const std::string &nickName)
{
    Json::Value v = control(8, status);
    v["UserId"] = userId;
    v["NickName"] = nickName;
    return custom(writeControl(v));
}

RoomPayload micList(const std::list<ChatRoomMemberInfo> &members)
{
    // Status is fixed at 1 because decode drops a list with Status 0.
    Json::Value v = control(9, 1);
    if (!members.empty()) {
        Json::Value data(Json::arrayValue);
        for (const ChatRoomMemberInfo &m : members) {
            Json::Value item(Json::objectValue);
            item["NickName"] = m.nick;
            item["UserId"] = m.account_id;
            data.append(item);
        }
        v["Data"] = data;
    }
    return custom(writeControl(v));
}

RoomPayload handsMicSuccStatus(int status, const std::string &userId)
{
    // No NickName is written; decode clears it for kind 10 anyway.
    Json::Value v = control(10, status);
    v["UserId"] = userId;
    return custom(writeControl(v));
}

RoomPayload membEnter(int status, const std::string &userId, const std::string &nickName)
{
    Json::Value v = control(11, status);
    v["UserId"] = userId;
    v["NickName"] = nickName;
    return custom(writeControl(v));
}

RoomEvent decode(const ChatRoomMessage &msg)
{
    RoomEvent e;
    try {
        // Set before any branch, so decodeControl can match UserId against it.
        e.sender = msg.from_id;
        switch (msg.msg_type) {
        case nim_chatroom::kNIMChatRoomMsgTypeText:
            // Text is taken as is; only pictures and notifications are checked for UTF-8 here.
            e.kind = RoomEvent::Text;
            e.text = msg.msg_attach;
            return e;
        case nim_chatroom::kNIMChatRoomMsgTypeImage:
            if (!isUtf8(msg.msg_attach) || !isValidImage(msg.msg_attach)) {
                drop(e, "picture record fails the check");
                return e;
            }
            e.kind = RoomEvent::Image;
            e.text = msg.msg_attach;
            return e;
        case nim_chatroom::kNIMChatRoomMsgTypeNotification:
            if (!isUtf8(msg.msg_attach)
                || !nim_chatroom::ChatRoomNotification::Parse(msg.msg_attach, &e.notification)) {
                drop(e, "unreadable notification");
                return e;
            }
            e.kind = RoomEvent::Notification;
            return e;
        case nim_chatroom::kNIMChatRoomMsgTypeCustom:
            break;
        default:
            drop(e, "unknown message type");
            return e;
        }

        const std::string &a = msg.msg_attach;
        // One-character codes are tried first. Any other single character, such as '9', falls
        // through to JSON, where it parses as a number, not an object, and drops.
        if (a.size() == 1) {
            switch (a[0]) {
            case '1':
                e.kind = RoomEvent::Flower;
                return e;
            case '7':
            case '8':
                e.kind = RoomEvent::AllMute;
                // '7' means muted and '8' means lifted.
                e.on = a[0] == '7';
                return e;
            case '2':
                e.kind = RoomEvent::StartLesson;
                return e;
            case '3':
                e.kind = RoomEvent::OverLesson;
                return e;
            case '4':
            case '6':
            case '5':
                e.kind = RoomEvent::Function;
                // The inverse of function(): '4' gives 1, '5' gives 2 and '6' gives 8.
                e.function = a[0] == '4' ? 1 : a[0] == '5' ? 2 : 8;
                // Anything but the exact text "true", an empty ext included, means off.
                e.on = msg.ext == "true";
                return e;
            default:
                break;
            }
        }
        decodeControl(a, e);
        return e;
    } catch (const std::exception &) {
        // Only allocation can throw here; drop rather than unwind into the SDK.
        drop(e, "decoding failed");
        return e;
    }
}

// Parses the record, then compares ext exactly, so ".PNG" or "png" fail; the url scheme match is
// case-sensitive too.
bool isValidImage(const std::string &attach)
{
    nim::IMImage image;
    if (!nim::IMImage::Parse(attach, &image))
        return false;
    static const char *const kExts[] = {".png", ".jpg", ".jpeg", ".bmp", ".gif"};
    bool extOk = false;
    for (const char *ext : kExts)
        extOk = extOk || image.ext == ext;
    return isHex32(image.md5) && extOk && (startsWith(image.url, "http://") || startsWith(image.url, "https://"));
}

// Lesson controls and notifications are left out of the count.
bool isCounted(RoomEvent::Kind kind)
{
    return kind == RoomEvent::Text || kind == RoomEvent::Image || kind == RoomEvent::Flower;
}

} // namespace ChatRoomProtocol

// Opens a new window on first use, after reset, after a rejection, once kWindowMs has passed, or
// when nowMs went back. For example, 300 messages within 0 to 5000 ms are admitted and the 301st
// at 5000 is rejected. The next one at 5001 then opens a window starting at 5001 with a count of
// 1.
bool RoomFloodGuard::admit(int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started || nowMs - m_windowStart >= kWindowMs || nowMs < m_windowStart) {
        m_started = true;
        m_windowStart = nowMs;
        m_count = 0;
    }
    // m_count reaches kLimit + 1 only on the rejected message, since that message clears
    // m_started.
    if (++m_count <= kLimit)
        return true;
    // The count starts again with the next message.
    m_started = false;
    return false;
}

// The next admit then opens a fresh window; m_windowStart is left as it is because that call
// overwrites it.
void RoomFloodGuard::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
    m_count = 0;
}

} // namespace nim_varorudez

#include "platform/zegoavkit/RtmpAddress.h"

#include <cctype>

namespace zegoavkit {

namespace {

bool idChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool hostChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

constexpr const char *Scheme = "rtmp://";
constexpr size_t SchemeLength = 7;

} // namespace

bool isValidStreamId(const std::string &id)
{
    // Empty or longer than 64 characters fails before any character is looked at.
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!idChar(c))
            return false;
    return true;
}

std::string normalizedStreamUrl(const std::string &url)
{
    if (url.compare(0, SchemeLength, Scheme) != 0)
        return std::string();
    std::string rest = url.substr(SchemeLength);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return std::string();
    const std::string authority = rest.substr(0, slash);
    const std::string app = rest.substr(slash + 1);
    if (!isValidStreamId(app))
        return std::string();
    const size_t colon = authority.find(':');
    const std::string host = authority.substr(0, colon);
    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.')
        return std::string();
    for (char c : host)
        if (!hostChar(c))
            return std::string();
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5)
            return std::string();
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::string();
        // The port has at most five digits here, so std::stol cannot overflow; "0" and "70000" are
        // still refused by the range check.
        const long value = std::stol(port);
        if (value < 1 || value > 65535)
            return std::string();
    }
    return std::string(Scheme) + authority + '/' + app;
}

} // namespace zegoavkit

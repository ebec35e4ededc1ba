#pragma once

#include <string>

namespace zegoavkit {

// A stream id goes into a URL path: only [A-Za-z0-9_-], 1 to 64 characters,
// so that no id can name another application or carry URL syntax.
bool isValidStreamId(const std::string &id);

// The stream server's application address, "rtmp://host[:port]/app" with a
// host name or IPv4 address, a port 1..65535 and an application of
// [A-Za-z0-9_-]{1,64}; a trailing '/' is dropped. Empty when it is not of
// that form.
std::string normalizedStreamUrl(const std::string &url);

} // namespace zegoavkit

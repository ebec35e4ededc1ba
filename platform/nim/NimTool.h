#pragma once

// nim::Tool: the SDK's local helpers. They answer at once on the calling
// thread and work before Init too.

#include <string>

namespace nim {

class Tool
{
public:
    // nim_tool_get_uuid: a new UUID as text without braces (36 characters).
    static std::string GetUuid();
    // nim_tool_get_file_md5: the file's MD5 as 32 lower-case hex digits, or
    // "" when the file cannot be read.
    static std::string GetMd5(const std::string &file_path);
};

} // namespace nim

/*
 * Local helpers that first record each call with NimService under its C name, then do the work on
 * the caller's thread: a fresh UUID from Qt, or an MD5 hash of a file's contents.
 */
#include "platform/nim/NimTool.h"

#include "platform/nim/service/NimService.h"

#include <json/json.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace nim {

std::string Tool::GetUuid()
{
    NimService::instance().record(kProgramClient, "nim_tool_get_uuid", Json::Value(Json::objectValue));
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string Tool::GetMd5(const std::string &file_path)
{
    Json::Value args(Json::objectValue);
    args["file_path"] = file_path;
    NimService::instance().record(kProgramClient, "nim_tool_get_file_md5", args);
    const QString path = QString::fromStdString(file_path);
    QFile file(path);
    // A directory, a missing path or a file that cannot be opened gives "" instead of a hash.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::string();
    QCryptographicHash hash(QCryptographicHash::Md5);
    // If the read fails partway, the result is "" too, never a partial digest.
    if (!hash.addData(&file))
        return std::string();
    return hash.result().toHex().toStdString();
}

} // namespace nim

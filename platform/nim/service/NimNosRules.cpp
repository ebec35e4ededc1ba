/*
 * Serves the upload operation in two steps that pass data through the request's args: prepare, on
 * the worker without the lock, puts a local file into the file host or, for a remote client, looks
 * one up there by md5 and extension, and writes its URL as "stored_url"; process then answers with
 * res_code and url.
 */
#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimFileHost.h"
#include "platform/nim/service/NimService.h"

#include <json/json.h>

namespace nim {

namespace {

const char *const kUpload = "nim_nos_upload";

// Without the lock: copies the file into the store.
void storeUpload(NimService &service, NimRequest &req)
{
    std::string path;
    std::string url;
    std::string md5;
    if (req.remote) {
        // A program elsewhere put the file on the file host first; its path
        // names nothing here.
        std::string ext;
        const Json::Value &upload = req.args["upload"];
        if (json::get(upload, "md5", &md5) && json::get(upload, "ext", &ext, false)
            && service.fileHost().find(md5, ext, &url))
            req.args["stored_url"] = url;
        return;
    }
    json::get(req.args, "local_file", &path);
    if (service.fileHost().store(QString::fromStdString(path), &url, &md5))
        req.args["stored_url"] = url;
}

void answerUpload(NimContext &ctx, const NimRequest &req)
{
    std::string url;
    const bool stored = json::get(req.args, "stored_url", &url) && !url.empty();
    // A scripted result overrides the outcome; a scripted success with nothing stored still
    // answers an empty url.
    const int code = req.result(stored ? kNIMResSuccess : kNIMResNotExist);
    Json::Value answer(Json::objectValue);
    answer["res_code"] = code;
    answer["url"] = code == kNIMResSuccess ? url : std::string();
    ctx.answer(req, json::write(answer));
}

} // namespace

void registerNosRules(NimService &service)
{
    NimOperation upload;
    upload.prepare = storeUpload;
    upload.process = answerUpload;
    service.addOperation(kUpload, upload);
}

} // namespace nim

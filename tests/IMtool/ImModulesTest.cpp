/*
 * Gathers the parsed arguments of every recorded call to op, in call order, so tests can count or
 * inspect them.
 */
#include "ImModulesTest.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimService.h"

#include <json/json.h>

std::vector<Json::Value> ImModulesTest::argsOf(const std::string &op)
{
    std::vector<Json::Value> out;
    for (const nim::NimCall &c : nim::NimScript::calls()) {
        if (c.op != op)
            continue;
        Json::Value v;
        nim::json::parseObject(c.args, &v);
        out.push_back(v);
    }
    return out;
}

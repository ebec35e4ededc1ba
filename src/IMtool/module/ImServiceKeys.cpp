/*
 * Loads the service configuration on every call and copies its two IM keys into a fresh
 * ImServiceKeys.
 */
#include "IMtool/module/ImServiceKeys.h"

#include "InformationHanding/ServiceConfig.h"

namespace nim_varorudez {

ImServiceKeys imServiceKeys()
{
    const ServiceConfig config = ServiceConfig::load();
    ImServiceKeys keys;
    keys.appKey = config.imAppKey.toStdString();
    keys.dataKey = config.imDataKey.toStdString();
    return keys;
}

} // namespace nim_varorudez

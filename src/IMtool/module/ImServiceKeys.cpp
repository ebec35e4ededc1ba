#include "IMtool/module/ImServiceKeys.h"

namespace nim_varorudez {

ImServiceKeys imServiceKeys()
{
    ImServiceKeys keys;
    keys.appKey = "0123456789abcdef0123456789abcdef";
    keys.dataKey = "qxclientim";
    return keys;
}

} // namespace nim_varorudez

#pragma once

// The IM service's keys for this client, from the service configuration
// ("internet.ini": imAppKey, imDataKey): the 32-hex-digit application key and
// the 10-character data key, which is both the IM data folder's name and the
// local database's key. Read fresh at each use; never logged.

#include <string>

namespace nim_varorudez {

struct ImServiceKeys {
    std::string appKey;
    std::string dataKey;
};

ImServiceKeys imServiceKeys();

} // namespace nim_varorudez

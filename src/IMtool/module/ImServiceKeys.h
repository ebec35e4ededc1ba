#pragma once

// The IM service's keys for this client: the 32-hex-digit application key and
// the 10-character data key, which is both the IM data folder's name and the
// local database's key. They are never logged.
//
// The values come from the service configuration; until that is wired here
// they are dummies of the right form, in this one place.

#include <string>

namespace nim_varorudez {

struct ImServiceKeys {
    std::string appKey;
    std::string dataKey;
};

ImServiceKeys imServiceKeys();

} // namespace nim_varorudez

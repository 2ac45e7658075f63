#pragma once
// Registration: the Study, Series and Objects rows of one object that goes into the
// image store. True only when all three rows exist afterwards and agree with the
// object's UIDs; a refusal or failure leaves no row of the object behind.
#include <string>

#include "core/dcm_obj.h"
#include "studydb/sqldb.h"

namespace vrk {

// Registers one object under the database lock on a connection of its own. `origin`
// becomes the StationName of a new study; `seriesPath` is the object's series folder
// ("{date}/{study key}/{series key}/").
bool RegisterinDB(const std::string& origin, const DcmObj& dataSet, const std::string& seriesPath);

// The same on the caller's open read-write connection, in one transaction (a savepoint
// when the caller has a transaction open). Refuses an object whose Study, Series or SOP
// Instance UID is not a valid UID, or whose series folder is not a safe one.
bool RegisterDB(SQLdb& db, const DcmObj& dataSet, const std::string& origin,
                const std::string& seriesPath);

}  // namespace vrk

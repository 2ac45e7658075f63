#pragma once
// The database lock: held by registration alone, from before it opens its connection
// until after it has closed it, so that no two registrations of this process interleave
// their look-ups and inserts.
#include <mutex>

namespace vrk {

std::mutex& DatabaseLock();

}  // namespace vrk

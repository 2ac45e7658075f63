/*
 * Holds the process's one database mutex, built on first use.
 */
#include "studydb/database_lock.h"

namespace vrk {

std::mutex& DatabaseLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace vrk

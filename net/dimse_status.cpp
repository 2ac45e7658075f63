/*
 * Plain comparisons on int, so the -1 and -2 of CStore::ReadRSP count as neither warning nor
 * success.
 */
#include "net/dimse_status.h"

namespace vrk {

bool IsStoreWarning(int status) {
  return status == 0xB000 || status == 0xB006 || status == 0xB007 || status == 0x0001;
}

bool IsStoreSuccess(int status) { return status == 0 || IsStoreWarning(status); }

bool IsNWarning(int status) { return status == 0x0107 || status == 0x0116 || (status >= 0xB600 && status <= 0xB605); }

}  // namespace vrk

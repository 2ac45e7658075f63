#pragma once
// The sizes of the local studies that the main window adds up for what is ticked: each
// study's folders measured once and remembered until the list is filled again.
#include <cstdint>
#include <map>
#include <string>

namespace vrk {

class StudySizes {
 public:
  // The size of a study's folders in units of 1,000 bytes, measured now; 0 when unknown.
  static uint32_t Measure(const std::string& studyInstanceUID);
  // As Measure, remembered from the first time.
  uint32_t Of(const std::string& studyInstanceUID);
  // Every size measured again when next asked (a refill, new objects).
  void Forget() { sizes_.clear(); }

 private:
  std::map<std::string, uint32_t> sizes_;
};

}  // namespace vrk

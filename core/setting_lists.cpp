/*
 * Holds the fixed lists that give the stored setting numbers their meaning, and turns positions
 * into texts, transfer syntaxes or numbers. Each list is a static built on first use, so the
 * returned references stay valid while the program runs. Because settings keep positions rather
 * than texts, reordering a list or inserting an entry changes the meaning of values already saved.
 * Positions outside a list give an empty text or 0 instead of failing.
 */
#include "core/setting_lists.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace vrk {

std::string ListText(const std::vector<std::string>& list, int32_t position) {
  // The negative test comes first because the cast would turn -1 into a huge index.
  if (position < 0 || static_cast<size_t>(position) >= list.size()) return "";
  return list[static_cast<size_t>(position)];
}

const std::vector<std::string>& LogLevelTexts() {
  static const std::vector<std::string> texts = {"Only Error Log", "High Level Messages", "PDU Level"};
  return texts;
}

const std::vector<std::string>& CompressionTexts() {
  static const std::vector<std::string> texts = {"DEFAULT", "LE Explicit", "LE Implicit", "JPEG LossLess",
                                                 "JPEG 2k Lossless"};
  return texts;
}

std::string StorageTransferSyntax(int32_t compression) {
  // Runs parallel to CompressionTexts, so both must change together: position 3 is "JPEG LossLess"
  // there and 1.2.840.10008.1.2.4.70 here.
  static const std::array<const char*, 5> syntaxes = {"", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2",
                                                      "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.90"};
  if (compression < 0 || static_cast<size_t>(compression) >= syntaxes.size()) return "";
  return syntaxes[static_cast<size_t>(compression)];
}

const std::vector<std::string>& RetentionTexts() {
  // The order must match the retention codes of ScpSetup::deleteolder, where 3 means six months.
  static const std::vector<std::string> texts = {"NEVER",    "2 YEARS",  "1 YEAR",  "6 MONTHS",
                                                 "3 MONTHS", "2 MONTHS", "1 MONTH", "7 DAYS"};
  return texts;
}

const std::vector<std::string>& GammaTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> list;
    // Counting in whole hundredths keeps the steps exact, with no rounding error building up.
    // Position 5 is 50 + 5 * 10 = 100, printed as "1.00", and the last of the 21 entries is
    // "2.50".
    for (int hundredths = 50; hundredths <= 250; hundredths += 10) {
      char text[8];
      std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
      list.emplace_back(text);
    }
    return list;
  }();
  return texts;
}

float GammaValue(int32_t gamma) {
  const std::string text = ListText(GammaTexts(), gamma);
  return text.empty() ? 0.0f : std::strtof(text.c_str(), nullptr);
}

const std::vector<std::string>& ContrastTexts() {
  static const std::vector<std::string> texts = {"+5", "+4", "+3", "+2", "+1", "0",
                                                 "-1", "-2", "-3", "-4", "-5"};
  return texts;
}

int32_t ContrastValue(int32_t contrast) {
  const std::string text = ListText(ContrastTexts(), contrast);
  // strtol accepts the leading plus sign, so position 2, "+3", gives 3 and position 10 gives -5.
  return text.empty() ? 0 : static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

const std::vector<std::string>& FilmDestinationTexts() {
  static const std::vector<std::string> texts = {"MAGAZINE", "PROCESSOR", "BIN_1", "BIN_2", "BIN_3"};
  return texts;
}

const std::vector<std::string>& FilmOrientationTexts() {
  static const std::vector<std::string> texts = {"PORTRAIT", "LANDSCAPE"};
  return texts;
}

const std::vector<std::string>& MediumTypeTexts() {
  static const std::vector<std::string> texts = {"PAPER", "BLUE FILM", "CLEAR FILM", "MAMMO BLUE FILM"};
  return texts;
}

const std::vector<std::string>& FilmSizeTexts() {
  static const std::vector<std::string> texts = {"14INX17IN", "14INX14IN", "10INX12IN", "10INX14IN", "8INX10IN",
                                                 "8_5INX11IN", "11INX14IN", "A3",        "A4"};
  return texts;
}

}  // namespace vrk

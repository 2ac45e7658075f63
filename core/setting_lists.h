#pragma once
// The fixed lists behind the numeric settings: the settings file stores positions in
// these lists, and the storage, retention and print code interpret them here. The
// texts are what the setup dialog shows.
#include <cstdint>
#include <string>
#include <vector>

namespace vrk {

// The text at `position`, or "" when the position is outside the list (no selection).
std::string ListText(const std::vector<std::string>& list, int32_t position);

// `loglevel`: 0 errors only, 1 adds information lines, 2 adds protocol fields.
const std::vector<std::string>& LogLevelTexts();

// `compression`: "DEFAULT", "LE Explicit", "LE Implicit", "JPEG LossLess",
// "JPEG 2k Lossless".
const std::vector<std::string>& CompressionTexts();
// The transfer syntax received images are converted to; "" (keep what was received)
// for position 0 and every position outside the list.
std::string StorageTransferSyntax(int32_t compression);

// `deleteolder`: "NEVER", "2 YEARS", … "7 DAYS" (their days: RetentionDays of the
// study database).
const std::vector<std::string>& RetentionTexts();

// `gamma`: "0.50" to "2.50" in steps of 0.10; position 5 is "1.00".
const std::vector<std::string>& GammaTexts();
// The gamma text at the position as a number; 0 without a selection.
float GammaValue(int32_t gamma);

// `contrast`: "+5" … "0" … "-5"; position 5 is "0".
const std::vector<std::string>& ContrastTexts();
// The contrast text at the position as a whole number; 0 without a selection.
int32_t ContrastValue(int32_t contrast);

const std::vector<std::string>& FilmDestinationTexts();
const std::vector<std::string>& FilmOrientationTexts();
const std::vector<std::string>& MediumTypeTexts();
const std::vector<std::string>& FilmSizeTexts();

}  // namespace vrk

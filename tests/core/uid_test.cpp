#include "core/uid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

namespace vrk {
namespace {

class WithRoot : public ::testing::Test {
 protected:
  void SetUp() override { SetUIDRoot("1.2.3"); }
  void TearDown() override { SetUIDRoot(kDefaultUIDRoot); }
};

struct GenerateCase {
  const char* installation;
  const char* first;
  const char* second;
  const char* date;
  const char* time;
  const char* kind;
  const char* expected;
};

TEST_F(WithRoot, GenerateUIDComposesAndRewrites) {
  const GenerateCase cases[] = {
      {"ABCDEFGHIJ", "P1234", "ACC99", "20240131", "093015", "5", "1.2.3.545678012.44991234.2401310930"},
      {"AB", "", "7", "20050101", "0815", "0", "1.2.3.123.70501010815"},
      // a 4-character second text keeps its trailing blank, which becomes 5
      {"", "", "AB1 ", "", "", "9", "1.2.3.9.2315"},
      // a long second text is cut to its last four characters and trimmed ("Z12")
      {"", "", "XYZ12 ", "", "", "9", "1.2.3.9.112"},
      // a date shorter than three characters gives nothing; a long one its 3rd to 10th
      {"", "", "", "20", "", "1", "1.2.3.1."},
      {"", "", "", "2024013199", "", "1", "1.2.3.1.24013199"},
      // a non-ASCII letter becomes a digit; a point in a text stays
      {"", "\xE9.", "", "", "", "1", "1.2.3.1.8.."},
      {"", "", "", "", "", "", "1.2.3.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(GenerateUID(c.installation, c.first, c.second, c.date, c.time, c.kind), c.expected);
  }
}

TEST_F(WithRoot, GenerateUIDIsDeterministicToTheMinute) {
  EXPECT_EQ(GenerateUID("inst", "P1", "S1", "20260101", "101500", "7"),
            GenerateUID("inst", "P1", "S1", "20260101", "101559.999", "7"));
  SetUIDRoot("1.0.3");  // the rewrite covers the root too
  EXPECT_EQ(GenerateUID("", "", "", "", "", "5"), "1.1.3.5.");
}

TEST(UniqueUID, NeverRepeatsAndIsAlwaysValid) {
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    std::string uid = GenerateUniqueUID(InstallationId(), "PATIENT-ID-1", "1.2.3.4.5.6", "20261217",
                                        "101500", "99");
    ASSERT_TRUE(IsValidUID(uid)) << uid;
    ASSERT_TRUE(seen.insert(uid).second) << uid;
  }
  for (const char* root : {kDefaultUIDRoot, "1.2.826.0.1.9999999999.8888888888.77777777",
                           "1.2.840.99999999999999999999999999999999999999999999999999999"}) {
    SetUIDRoot(root);
    for (const char* kind : {"", "0", "99"}) {
      std::string uid = GenerateUniqueUID("", "", "", "", "", kind);
      EXPECT_TRUE(IsValidUID(uid)) << uid;
      EXPECT_EQ(uid.rfind("1.2", 0) == 0 || uid.rfind("2.25", 0) == 0, true) << uid;
    }
  }
  SetUIDRoot(kDefaultUIDRoot);
  EXPECT_EQ(GenerateUniqueUID("i", "a", "b", "20260101", "1000", "5").rfind(kDefaultUIDRoot, 0), 0u);
}

TEST(UIDValidity, DigitsAndSinglePoints) {
  for (const char* good : {"1", "1.2.840.10008.1.2", "0.0"}) EXPECT_TRUE(IsValidUID(good)) << good;
  for (const char* bad : {"", ".", "1..2", "1.2.", ".1", "1.2a", "../x", "1/2"})
    EXPECT_FALSE(IsValidUID(bad)) << bad;
  EXPECT_TRUE(IsValidUID("1." + std::string(62, '2')));
  EXPECT_FALSE(IsValidUID("1." + std::string(63, '2')));
}

TEST(UIDNames, QuotedNamesAndMisses) {
  EXPECT_EQ(UIDName("1.2.840.10008.1.2.4.50"), "JPEG BaseLine Lossy ");
  EXPECT_EQ(UIDName("1.2.840.10008.1.2.1"), "Little Endian Explicit VR");
  EXPECT_EQ(UIDName("1.2.840.10008.1.2.4.57"), "");
  EXPECT_EQ(UIDName("1.2.840.10008.1.2.1 "), "");
  EXPECT_EQ(UIDName(""), "");
}

// The system's own names, which differ from the registry's on purpose.
const std::map<std::string, std::string> kOwnNames = {
    {"1.2.840.10008.1.2", "Little Endian Implicit VR"},
    {"1.2.840.10008.1.2.1", "Little Endian Explicit VR"},
    {"1.2.840.10008.1.2.2", "Big Endian Explicit VR"},
    {"1.2.840.10008.1.2.5", "RLE LossLess"},
    {"1.2.840.10008.1.2.4.70", "JPEG LossLess"},
    {"1.2.840.10008.1.2.4.50", "JPEG BaseLine Lossy "},
    {"1.2.840.10008.1.2.4.51", "JPEG Extended Lossy"},
    {"1.2.840.10008.1.2.4.90", "JPEG 2000 LossLess"},
    {"1.2.840.10008.1.2.4.91", "JPEG 2000 Lossy"},
    {"1.2.840.10008.1.1", "Verification"},
    {"1.2.840.10008.5.1.4.31", "Worklist"},
    {"1.2.840.10008.3.1.2.3.3", "MPPS"},
    {"1.2.840.10008.5.1.4.1.2.2.1", "C-FIND"},
    {"1.2.840.10008.5.1.4.1.2.2.2", "C-MOVE"},
    {"1.2.840.10008.5.1.4.1.1.88.11", "Basic Text SR"},
    {"1.2.840.10008.5.1.4.1.1.88.65", "Chest CAD SR"},
    {"1.2.840.10008.5.1.4.1.1.88.33", "Comprehensive SR"},
    {"1.2.840.10008.5.1.4.1.1.88.22", "Enhanced SR"},
    {"1.2.840.10008.5.1.4.1.1.88.59", "Key Object Selection Document"},
    {"1.2.840.10008.5.1.4.1.1.88.50", "Mammography CAD SR"},
    {"1.2.840.10008.5.1.4.1.1.129", "PET Curve Storage"},
    {"1.2.840.10008.5.1.4.1.1.11.3", "Pseudo Color Softcopy Presentation StateStorage"},
    {"1.2.840.10008.5.1.4.1.1.9", "Standalone Curve Storage"},
    {"1.2.840.10008.5.1.4.1.1.10", "Standalone Modality LUT Storage"},
    {"1.2.840.10008.5.1.4.1.1.8", "Standalone Overlay Storage"},
    {"1.2.840.10008.5.1.4.1.1.11", "Standalone VOI LUT Storage"},
    {"1.2.840.10008.5.1.1.27", "Stored Print Storage"},
    {"1.2.840.10008.5.1.4.1.1.9.1.1", "Twelve Lead ECG Waveform Storage"},
    {"1.2.840.10008.5.1.4.1.1.88.67", "XRay Radiation Dose SR"},
    {"1.2.840.10008.5.1.4.1.1.1", "CR Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.1.2", "Digital Mammography X-ray Image Storage - For Presentation"},
    {"1.2.840.10008.5.1.4.1.1.1.2.1", "Digital Mammography X-ray Image Storage - For Processing"},
    {"1.2.840.10008.5.1.4.1.1.1.3", "Digital IntraOral X-ray Image Storage - For Presentation"},
    {"1.2.840.10008.5.1.4.1.1.1.3.1", "Digital IntraOral X-ray Image Storage - For Processing"},
    {"1.2.840.10008.5.1.4.1.1.1.1", "Digital X-ray Image Storage - For Presentation"},
    {"1.2.840.10008.5.1.4.1.1.1.1.1", "Digital X-ray Image Storage - For Processing"},
    {"1.2.840.10008.5.1.4.1.1.12.2.1", "XRF Image Storage"},
    {"1.2.840.10008.5.1.1.30", "Hardcopy Color Image StorageSOP Class (Retired)"},
    {"1.2.840.10008.5.1.4.1.1.7.4", "Multi-frame True Color Byte Secondary Capture Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.77.1.5.1", "Ophthalmic Photography 8 bit Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.77.1.5.2", "Ophthalmic Photography 16 bit Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.128", "Positron Emission Tomography (PET) Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.77.1", "VL Image Storage (Retired)"},
    {"1.2.840.10008.5.1.4.1.1.77.2", "VL Multi-frame Image Storage (Retired)"},
    {"1.2.840.10008.5.1.4.1.1.12.3", "X Ray Angiographic BiPlane Image Storage (Retired)"},
};

TEST(UIDNames, AgreeWithPydicomRegistryExceptOwnNames) {
  std::string command = std::string(VRK_PYTHON3) +
      " -c \"from pydicom._uid_dict import UID_dictionary as d\n"
      "for u, v in d.items(): print(u + '|' + v[0])\"";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) GTEST_SKIP() << "python3 not available";
  char line[512];
  int known = 0, compared = 0;
  while (fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    auto bar = text.find('|');
    std::string uid = text.substr(0, bar), registryName = text.substr(bar + 1);
    std::string ours = UIDName(uid);
    if (ours.empty()) continue;
    ++known;
    auto own = kOwnNames.find(uid);
    if (own != kOwnNames.end()) {
      EXPECT_EQ(ours, own->second) << uid;
    } else {
      EXPECT_EQ(ours, registryName) << uid;
      ++compared;
    }
  }
  if (known == 0) GTEST_SKIP() << "pydicom not available";
  EXPECT_EQ(known, 103);
  EXPECT_EQ(compared, 103 - static_cast<int>(kOwnNames.size()));
}

}  // namespace
}  // namespace vrk

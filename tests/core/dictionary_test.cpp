#include "core/dictionary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "support/python_oracle.h"

namespace vrk {
namespace {

std::span<const DictStruct> Entries() { return {DcmDictionary, DcmDictionarySize}; }

uint32_t Key(uint16_t group, uint16_t element) { return (uint32_t{group} << 16) | element; }

std::string TagText(uint16_t group, uint16_t element) {
  char text[16];
  std::snprintf(text, sizeof text, "(%04X,%04X)", group, element);
  return text;
}

// The reference lookup: a scan from the first entry that stops at the first
// entry whose VR text is "0".
const DictStruct* LinearScan(uint16_t group, uint16_t element) {
  for (const DictStruct* entry = DcmDictionary; std::strcmp(entry->vr, "0") != 0; ++entry) {
    if (entry->group == group && entry->element == element) return entry;
  }
  return nullptr;
}

std::string VrOf(uint16_t group, uint16_t element) {
  std::string vr = "unset";
  GetVR(group, element, vr);
  return vr;
}

// --- lookups -----------------------------------------------------------------

struct LookupCase {
  uint16_t group;
  uint16_t element;
  const char* vr;
  const char* name;
};

TEST(Dictionary, LookupsGiveVrAndName) {
  const LookupCase cases[] = {
      {0x0010, 0x0020, "LO", "Patient ID"},
      {0x0018, 0x1320, "FL", "B1rms"},
      {0x7FE0, 0x0010, "OW", "Pixel Data"},
      {0x0028, 0x0106, "SS", "Smallest Image Pixel Value"},
      {0x0028, 0x3006, "US", "LUT Data"},
      {0x7FE0, 0x0000, "UL", "Group 7FE0 Length"},
      {0x0020, 0x0000, "UL", "Group Length"},
      {0x0000, 0x0000, "UL", "Group Length"},
      {0x0002, 0x0000, "UL", "Group Length"},
      {0x6000, 0x3000, "OW", "Overlay Data"},
      {0x5000, 0x3000, "OB", "Curve Data (RET)"},
      {0xFFFE, 0xE000, "DL", "Item"},
      {0xFFFE, 0xE00D, "DL", "Item Delimitation Item"},
      {0xFFFE, 0xE0DD, "DL", "Sequence Delimitation Item"},
      {0x0008, 0x0090, "PN", "Referring Physician's Name"},
      {0xFFFC, 0xFFFC, "OB", "Data Set Trailing Padding"},
      // misses: odd groups, repeating groups other than the base, absent group lengths
      {0x0019, 0x0000, "UN", "*** Unidentified ***"},
      {0x6002, 0x0000, "UN", "*** Unidentified ***"},
      {0x6002, 0x3000, "UN", "*** Unidentified ***"},
      {0x501E, 0x3000, "UN", "*** Unidentified ***"},
      {0x0009, 0x0010, "UN", "*** Unidentified ***"},
      {0x0009, 0x1001, "UN", "*** Unidentified ***"},
      {0x0029, 0x1010, "UN", "*** Unidentified ***"},
      {0xFFFE, 0x0000, "UN", "*** Unidentified ***"},
      {0x0062, 0x0001, "UN", "*** Unidentified ***"},
      {0x0074, 0x1000, "UN", "*** Unidentified ***"},
      {0xFFFF, 0xFFFF, "UN", "*** Unidentified ***"},
      {0x0000, 0x0001, "UN", "*** Unidentified ***"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(TagText(c.group, c.element));
    EXPECT_EQ(VrOf(c.group, c.element), c.vr);
    EXPECT_EQ(DictionaryName(c.group, c.element), c.name);
    EXPECT_EQ(FindDictionaryEntry(c.group, c.element) == nullptr, std::strcmp(c.vr, "UN") == 0);
  }
}

TEST(Dictionary, ZeroTagFindsCommandGroupLengthNotTerminator) {
  const DictStruct* entry = FindDictionaryEntry(0x0000, 0x0000);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry, &DcmDictionary[0]);
  EXPECT_NE(entry, &DcmDictionary[DcmDictionarySize]);
  EXPECT_STREQ(entry->vr, "UL");
}

TEST(Dictionary, BinarySearchEqualsLinearScanForEveryEntry) {
  for (const DictStruct& entry : Entries()) {
    ASSERT_EQ(FindDictionaryEntry(entry.group, entry.element), LinearScan(entry.group, entry.element))
        << TagText(entry.group, entry.element);
  }
}

TEST(Dictionary, BinarySearchEqualsLinearScanForAbsentTags) {
  std::set<uint32_t> probes;
  for (const DictStruct& entry : Entries()) {  // the neighbours of every entry
    for (int delta : {-1, 1}) {
      const uint32_t key = Key(entry.group, entry.element) + static_cast<uint32_t>(delta);
      probes.insert(key & 0xFFFFFFFFu);
    }
  }
  std::set<uint32_t> groups;  // the table's groups, their odd neighbours, a stride over all
  for (const DictStruct& entry : Entries()) {
    for (int delta : {-2, -1, 0, 1, 2}) groups.insert((entry.group + delta) & 0xFFFF);
  }
  for (uint32_t group = 0; group <= 0xFFFF; group += 0x0107) groups.insert(group);
  groups.insert(0xFFFF);
  for (uint32_t group : groups) {
    for (uint32_t element : {0x0000u, 0x0001u, 0x0010u, 0x1000u, 0x9999u, 0xFFFFu}) {
      probes.insert((group << 16) | element);
    }
  }
  int absent = 0;
  for (uint32_t key : probes) {
    const auto group = static_cast<uint16_t>(key >> 16);
    const auto element = static_cast<uint16_t>(key & 0xFFFF);
    const DictStruct* expected = LinearScan(group, element);
    ASSERT_EQ(FindDictionaryEntry(group, element), expected) << TagText(group, element);
    if (!expected) {
      ++absent;
      ASSERT_EQ(VrOf(group, element), "UN");
      ASSERT_EQ(DictionaryName(group, element), "*** Unidentified ***");
    }
  }
  EXPECT_GT(absent, 4000);
}

// --- structure ---------------------------------------------------------------

TEST(DictionaryStructure, TerminatorClosesTableAndScanCountsMatch) {
  const DictStruct& last = DcmDictionary[DcmDictionarySize];
  EXPECT_EQ(last.group, 0);
  EXPECT_EQ(last.element, 0);
  EXPECT_STREQ(last.vr, "0");
  EXPECT_EQ(last.name, nullptr);
  std::size_t scanned = 0;
  while (std::strcmp(DcmDictionary[scanned].vr, "0") != 0) ++scanned;
  EXPECT_EQ(scanned, DcmDictionarySize);
}

TEST(DictionaryStructure, SortedUniqueEvenGroupsWellFormed) {
  const std::set<std::string> allowed = {"AE", "AS", "AT", "CS", "DA", "DL", "DS", "DT", "FD",
                                         "FL", "IS", "LO", "LT", "OB", "OF", "OW", "PN", "SH",
                                         "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "US", "UT"};
  uint32_t previous = 0;
  bool first = true;
  for (const DictStruct& entry : Entries()) {
    SCOPED_TRACE(TagText(entry.group, entry.element));
    const uint32_t key = Key(entry.group, entry.element);
    if (!first) {
      EXPECT_LT(previous, key);
    }
    first = false;
    previous = key;
    EXPECT_EQ(entry.group % 2, 0);
    EXPECT_TRUE(allowed.count(entry.vr)) << entry.vr;
    ASSERT_NE(entry.name, nullptr);
    EXPECT_GT(std::strlen(entry.name), 0u);
    for (const char* p = entry.name; *p; ++p) {  // single-byte text, no control bytes
      const auto byte = static_cast<unsigned char>(*p);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte == 0xB5)) << int{byte};
    }
  }
}

TEST(DictionaryStructure, OnlyTheThreeItemTagsCarryDL) {
  std::map<uint32_t, std::string> dl;
  for (const DictStruct& entry : Entries()) {
    if (std::strcmp(entry.vr, "DL") == 0) dl[Key(entry.group, entry.element)] = entry.name;
  }
  const std::map<uint32_t, std::string> expected = {
      {0xFFFEE000, "Item"},
      {0xFFFEE00D, "Item Delimitation Item"},
      {0xFFFEE0DD, "Sequence Delimitation Item"},
  };
  EXPECT_EQ(dl, expected);
}

TEST(DictionaryStructure, GroupLengthForEveryGroupButFour) {
  std::set<uint16_t> groups;
  for (const DictStruct& entry : Entries()) groups.insert(entry.group);
  EXPECT_EQ(groups.size(), 53u);
  const std::set<uint16_t> without = {0x4FFE, 0xFFFA, 0xFFFC, 0xFFFE};
  int lengths = 0;
  for (const DictStruct& entry : Entries()) {
    if (entry.element != 0x0000) continue;
    ++lengths;
    SCOPED_TRACE(TagText(entry.group, entry.element));
    EXPECT_FALSE(without.count(entry.group));
    EXPECT_STREQ(entry.vr, "UL");
    EXPECT_STREQ(entry.name, entry.group == 0x7FE0 ? "Group 7FE0 Length" : "Group Length");
  }
  for (uint16_t group : groups) {
    if (!without.count(group)) {
      EXPECT_NE(FindDictionaryEntry(group, 0), nullptr) << std::hex << group;
    }
  }
  EXPECT_EQ(lengths, 49);
}

TEST(DictionaryStructure, RepeatingGroupsOnlyAtTheirBase) {
  bool curves = false, overlays = false;
  for (const DictStruct& entry : Entries()) {
    const bool repeating = (entry.group >= 0x5000 && entry.group <= 0x501E) ||
                           (entry.group >= 0x6000 && entry.group <= 0x601E);
    if (repeating) {
      EXPECT_TRUE(entry.group == 0x5000 || entry.group == 0x6000) << std::hex << entry.group;
    }
    curves |= entry.group == 0x5000 && entry.element != 0;
    overlays |= entry.group == 0x6000 && entry.element != 0;
  }
  EXPECT_TRUE(curves);
  EXPECT_TRUE(overlays);
}

TEST(DictionaryStructure, RetiredNamesEndInRet) {
  int retired = 0;
  for (const DictStruct& entry : Entries()) {
    const std::string name = entry.name;
    if (name.size() > 6 && name.compare(name.size() - 6, 6, " (RET)") == 0) ++retired;
    EXPECT_EQ(name.find("(Retired)"), std::string::npos) << name;
    EXPECT_EQ(name.find("(Trial)"), std::string::npos) << name;
  }
  EXPECT_GT(retired, 200);
  EXPECT_EQ(DictionaryName(0x0028, 0x0005), "Image Dimensions (RET)");
  EXPECT_EQ(DictionaryName(0x0028, 0x0104), "Smallest Valid Pixel Value (RET)");
  EXPECT_EQ(DictionaryName(0x0028, 0x0010), "Rows");
}

TEST(DictionaryStructure, MicroSignIsOneWindows1252Byte) {
  EXPECT_EQ(DictionaryName(0x0018, 0x8150), "Exposure Time in \xB5S");
  EXPECT_EQ(DictionaryName(0x0018, 0x8151), "X-Ray Tube Current in \xB5" "A");
  EXPECT_EQ(DictionaryName(0x0018, 0x8150).size(), std::strlen("Exposure Time in uS"));
}

TEST(DictionaryStructure, ApostropheAndHyphenArePlain) {
  EXPECT_EQ(DictionaryName(0x0010, 0x1060), "Patient's Mother's Birth Name");
  EXPECT_EQ(DictionaryName(0x0018, 0x1120), "Gantry/Detector Tilt");
  EXPECT_EQ(DictionaryName(0x0008, 0x9123), "Creator-Version UID");
}

TEST(DictionaryStructure, OneVrForTagsWithAlternatives) {
  const std::pair<uint32_t, const char*> choices[] = {
      {0x00280104, "SS"}, {0x00280105, "SS"}, {0x00280106, "SS"}, {0x00280107, "SS"},
      {0x00280108, "SS"}, {0x00280109, "SS"}, {0x00280110, "SS"}, {0x00280111, "SS"},
      {0x00280120, "SS"}, {0x00281100, "SS"}, {0x00281101, "SS"}, {0x00281102, "SS"},
      {0x00281103, "SS"}, {0x00281200, "US"}, {0x00283002, "US"}, {0x00283006, "US"},
      {0x00409211, "SS"}, {0x00409216, "SS"}, {0x00603004, "SS"}, {0x00603006, "SS"},
      {0x5000200C, "OB"}, {0x50003000, "OB"}, {0x54000110, "OW"}, {0x54000112, "OW"},
      {0x5400100A, "OW"}, {0x54001010, "OW"}, {0x60003000, "OW"}, {0x7FE00010, "OW"},
  };
  for (const auto& [tag, vr] : choices) {
    const auto group = static_cast<uint16_t>(tag >> 16), element = static_cast<uint16_t>(tag);
    EXPECT_EQ(VrOf(group, element), vr) << TagText(group, element);
  }
}

TEST(DictionaryStructure, NewerFamiliesStayOut) {
  for (const DictStruct& entry : Entries()) {
    EXPECT_FALSE(entry.group >= 0x0062 && entry.group <= 0x0068) << std::hex << entry.group;
    EXPECT_NE(entry.group, 0x0074);
  }
  EXPECT_NE(FindDictionaryEntry(0x0018, 0x9477), nullptr);
  EXPECT_EQ(FindDictionaryEntry(0x0018, 0x9478), nullptr);
  EXPECT_NE(FindDictionaryEntry(0x300A, 0x03AC), nullptr);
  EXPECT_NE(FindDictionaryEntry(0x0028, 0x7FE0), nullptr);
  EXPECT_NE(FindDictionaryEntry(0x0040, 0xE010), nullptr);
}

// --- counts against the edition the table reproduces ---------------------------

// The table is generated from a newer registry than the edition it reproduces. Which
// later attributes stay out is decided per attribute family (tools/gen_dictionary.py,
// LATER_ADDITIONS); entries that cannot be dated with confidence stay, and the newer
// registry marks as retired many attributes that were current then. These are the
// differences that leaves, and the only ones: a change of the generator or of its
// source shows here.
TEST(DictionaryCounts, DifferFromTheReproducedEditionOnlyAsDocumented) {
  const std::map<uint16_t, int> targetGroups = {
      {0x0000, 24},  {0x0002, 10},  {0x0004, 20}, {0x0008, 149}, {0x0010, 38},  {0x0012, 14},
      {0x0018, 582}, {0x0020, 86},  {0x0022, 32}, {0x0028, 114}, {0x0032, 27},  {0x0038, 24},
      {0x003A, 29},  {0x0040, 201}, {0x0042, 5},  {0x0050, 9},   {0x0054, 80},  {0x0060, 8},
      {0x0070, 59},  {0x0072, 99},  {0x0088, 8},  {0x0100, 5},   {0x0400, 20},  {0x2000, 22},
      {0x2010, 27},  {0x2020, 12},  {0x2030, 3},  {0x2040, 13},  {0x2050, 4},   {0x2100, 11},
      {0x2110, 5},   {0x2120, 4},   {0x2130, 10}, {0x2200, 17},  {0x3002, 23},  {0x3004, 24},
      {0x3006, 47},  {0x3008, 92},  {0x300A, 327}, {0x300C, 32}, {0x300E, 5},   {0x4000, 3},
      {0x4008, 28},  {0x4FFE, 1},   {0x5000, 27}, {0x5200, 3},   {0x5400, 8},   {0x5600, 3},
      {0x6000, 31},  {0x7FE0, 2},   {0xFFFA, 1},  {0xFFFC, 1},   {0xFFFE, 3},
  };
  const std::map<std::string, int> targetVRs = {
      {"SQ", 431}, {"CS", 412}, {"DS", 317}, {"LO", 192}, {"IS", 191}, {"US", 177}, {"UL", 95},
      {"SH", 94},  {"FL", 89},  {"FD", 72},  {"UI", 49},  {"TM", 47},  {"ST", 45},  {"DA", 44},
      {"SS", 30},  {"LT", 29},  {"PN", 25},  {"DT", 22},  {"AT", 15},  {"OW", 12},  {"OB", 12},
      {"SL", 11},  {"AE", 10},  {"UT", 5},   {"DL", 3},   {"OF", 2},   {"AS", 1},
  };
  const std::map<uint16_t, int> groupDifferences = {{0x0008, +7}, {0x0018, +7}, {0x0028, -1},
                                                    {0x0038, +1}, {0x0040, +6}, {0x300A, +1}};
  const std::map<std::string, int> vrDifferences = {
      {"CS", -6}, {"DA", +1}, {"DS", +4}, {"FD", -3}, {"FL", +1}, {"IS", +2}, {"LO", +6},
      {"LT", +2}, {"SH", +4}, {"SQ", +6}, {"TM", +1}, {"UI", +4}, {"US", -1}};
  std::map<uint16_t, int> groups;
  std::map<std::string, int> vrs;
  int retired = 0;
  for (const DictStruct& entry : Entries()) {
    ++groups[entry.group];
    ++vrs[entry.vr];
    if (std::strstr(entry.name, " (RET)")) ++retired;
  }
  auto difference = [](const auto& differences, const auto& key) {
    auto found = differences.find(key);
    return found == differences.end() ? 0 : found->second;
  };
  for (const auto& [group, count] : groups) {
    auto target = targetGroups.find(group);
    ASSERT_NE(target, targetGroups.end()) << "a group the edition lacks: " << TagText(group, 0);
    EXPECT_EQ(count - target->second, difference(groupDifferences, group)) << TagText(group, 0);
  }
  EXPECT_EQ(groups.size(), targetGroups.size());
  for (const auto& [vr, count] : vrs) {
    auto target = targetVRs.find(vr);
    ASSERT_NE(target, targetVRs.end()) << "a VR the edition's table lacks: " << vr;
    EXPECT_EQ(count - target->second, difference(vrDifferences, vr)) << vr;
  }
  EXPECT_EQ(vrs.size(), targetVRs.size());
  EXPECT_EQ(DcmDictionarySize, 2432u + 21u);
  EXPECT_EQ(retired, 227 + 61);
}

// --- pydicom as an independent oracle ------------------------------------------

struct PyEntry {
  std::string vr;
  std::string name;  // "-" when pydicom has no entry
  bool retired = false;
};

constexpr const char* kPyScript = R"(import sys
from pydicom.datadict import get_entry
with open(sys.argv[1], 'w') as out:
    for line in open(sys.argv[2]):
        tag = int(line, 16)
        try:
            vr, vm, name, retired, keyword = get_entry(tag)
            out.write("%08X\t%s\t%s\t%d\n" % (tag, vr, name, 1 if retired else 0))
        except KeyError:
            out.write("%08X\t-\t-\t0\n" % tag)
)";

// Runs pydicom over every tag of the table; empty when python3 or pydicom is missing.
std::map<uint32_t, PyEntry> AskPydicom() {
  std::map<uint32_t, PyEntry> result;
  test::TempDir dir;
  const std::string tags = dir.file("tags.txt");
  {
    std::ofstream list(tags);
    char line[16];
    for (const DictStruct& entry : Entries()) {
      std::snprintf(line, sizeof line, "%08X\n", Key(entry.group, entry.element));
      list << line;
    }
  }
  const auto answer = test::AskPython(kPyScript, {tags});
  if (!answer) return result;
  for (const std::string& line : test::Lines(*answer)) {
    std::istringstream fields(line);
    std::string tag, vr, name, retired;
    if (!std::getline(fields, tag, '\t') || !std::getline(fields, vr, '\t') ||
        !std::getline(fields, name, '\t') || !std::getline(fields, retired, '\t')) {
      continue;
    }
    result[static_cast<uint32_t>(std::stoul(tag, nullptr, 16))] = {vr, name, retired == "1"};
  }
  return result;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Empty when our VR is pydicom's or differs only in a documented way.
std::string VrDifference(const DictStruct& ours, const PyEntry& py) {
  const std::string vr = ours.vr;
  if (vr == py.vr) return {};
  if (vr == "DL" && py.vr == "NONE" && ours.group == 0xFFFE) return {};  // item tags
  if (vr == "UT" && py.vr == "UR") return {};  // URLs were unlimited text then
  if (py.vr.find(" or ") != std::string::npos &&
      (" " + py.vr + " ").find(" " + vr + " ") != std::string::npos) {
    return {};  // one of the alternatives; the choice itself is checked elsewhere
  }
  return "VR " + vr + " vs " + py.vr;
}

// Empty when our name is pydicom's or differs only in a documented way.
std::string NameDifference(const DictStruct& ours, const PyEntry& py) {
  std::string name = ours.name;
  if (ours.element == 0x0000) {  // group lengths carry the table's generic names
    const char* expected = ours.group == 0x7FE0 ? "Group 7FE0 Length" : "Group Length";
    if (name == expected && (py.name == "-" || EndsWith(py.name, "Group Length"))) return {};
  }
  for (std::size_t at; (at = name.find('\xB5')) != std::string::npos;) name[at] = 'u';
  std::string expected = py.name;
  if (py.retired) {
    if (EndsWith(expected, " (Retired)")) expected.resize(expected.size() - 10);
    expected += " (RET)";
  }
  if (name == expected) return {};
  return "name \"" + std::string(ours.name) + "\" vs \"" + py.name + "\"" +
         (py.retired ? " (retired)" : "");
}

TEST(DictionaryOracle, MatchesPydicomUpToDocumentedDifferences) {
  const std::map<uint32_t, PyEntry> py = AskPydicom();
  if (py.empty()) GTEST_SKIP() << "python3 with pydicom is not available";
  std::vector<std::string> differences;
  for (const DictStruct& entry : Entries()) {
    const auto found = py.find(Key(entry.group, entry.element));
    const std::string tag = TagText(entry.group, entry.element);
    if (found == py.end()) {
      differences.push_back(tag + ": no answer from pydicom");
      continue;
    }
    if (found->second.vr == "-" && entry.element != 0x0000) {
      differences.push_back(tag + ": unknown to pydicom");
      continue;
    }
    std::string vr = found->second.vr == "-" ? std::string{} : VrDifference(entry, found->second);
    if (found->second.vr == "-" && std::strcmp(entry.vr, "UL") != 0) vr = "group length not UL";
    const std::string name = NameDifference(entry, found->second);
    if (!vr.empty()) differences.push_back(tag + ": " + vr);
    if (!name.empty()) differences.push_back(tag + ": " + name);
  }
  std::string listing;
  for (const std::string& d : differences) listing += d + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " undocumented differences:\n" << listing;
}

}  // namespace
}  // namespace vrk

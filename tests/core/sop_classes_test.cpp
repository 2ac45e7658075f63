/*
 * Sorts DICOM UIDs into families by asking eight predicates, and checks both the matches and the
 * refusals. FamiliesOf packs the eight answers into one bit mask, so a single comparison also
 * catches a UID that lands in a family too many. The first test names UIDs at the edges of the
 * families, such as close relatives and strings with padding. The second counts the matches over
 * the whole registry supplied by pydicom, which covers the members that the first does not name.
 */
#include "core/sop_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/python_oracle.h"

namespace vrk {
namespace {

// One bit per predicate, so that overlapping families can be combined: kSR | kNonImage is 2 + 32 =
// 34.
constexpr unsigned kService = 1 << 0;
constexpr unsigned kSR = 1 << 1;
constexpr unsigned kECG = 1 << 2;
constexpr unsigned kPDF = 1 << 3;
// Covers the video classes of visible light; the still images of that group belong to kImage.
constexpr unsigned kVL = 1 << 4;
constexpr unsigned kNonImage = 1 << 5;
constexpr unsigned kImage = 1 << 6;
constexpr unsigned kTransferSyntax = 1 << 7;

// All predicates are asked, without stopping at the first match, because the families overlap: an
// ECG class is a non-image class as well.
unsigned FamiliesOf(std::string_view uid) {
  return (IsServiceClass(uid) ? kService : 0u) | (IsSRClass(uid) ? kSR : 0u) |
         (IsECGClass(uid) ? kECG : 0u) | (IsPDFClass(uid) ? kPDF : 0u) |
         (IsVLClass(uid) ? kVL : 0u) | (IsNonImageClass(uid) ? kNonImage : 0u) |
         (IsImageClass(uid) ? kImage : 0u) | (IsKnownTransferSyntax(uid) ? kTransferSyntax : 0u);
}

TEST(SopClassesTest, EachUidFallsIntoItsFamilies) {
  struct Case {
    // A std::string and not a C string, so that the case with a trailing NUL reaches the
    // predicates at its full length.
    std::string uid;
    // The complete mask: a family not named here must answer false, and 0 means that no predicate
    // accepts the UID.
    unsigned families;
  };
  const std::string ct = "1.2.840.10008.5.1.4.1.1.2";
  for (const Case& c : std::vector<Case>{
           {"1.2.840.10008.1.1", kService},
           {"1.2.840.10008.5.1.4.31", kService},
           {"1.2.840.10008.3.1.2.3.3", kService},
           {"1.2.840.10008.5.1.4.1.2.2.2", kService},
           {"1.2.840.10008.5.1.4.1.2.2.3", 0},  // Study Root GET
           {ct, kImage},
           {"1.2.392.200036.9125.1.1.2", kImage},
           {"1.2.840.10008.5.1.1.29", kImage},
           {"1.2.840.10008.5.1.4.1.1.77.1.1", kImage},  // still VL images
           {"1.2.840.10008.5.1.4.1.1.77.1.2", kImage},
           {"1.2.840.10008.5.1.4.1.1.77.1.4", kImage},
           {"1.2.840.10008.5.1.4.1.1.77.1.1.1", kVL},  // video
           {"1.2.840.10008.5.1.4.1.1.77.1.2.1", kVL},
           {"1.2.840.10008.5.1.4.1.1.77.1.4.1", kVL},
           {"1.2.840.10008.5.1.4.1.1.88.11", kSR | kNonImage},
           {"1.2.840.10008.5.1.4.1.1.88.67", kSR | kNonImage},
           {"1.2.840.10008.5.1.4.1.1.88.59", kNonImage},  // Key Object Selection
           {"1.2.840.10008.5.1.4.1.1.88.65", kNonImage},  // Chest CAD SR
           {"1.2.840.10008.5.1.4.1.1.88.40", 0},          // Procedure Log
           {"1.2.840.10008.5.1.4.1.1.11.1", kNonImage},
           {"1.2.840.10008.5.1.4.1.1.9.1.1", kECG | kNonImage},
           {"1.2.840.10008.5.1.4.1.1.9.1.3", kECG | kNonImage},
           {"1.2.840.10008.5.1.4.1.1.104.1", kPDF | kNonImage},
           {"1.2.840.10008.5.1.4.1.1.104.2", 0},  // Encapsulated CDA
           {"1.2.840.10008.5.1.4.1.1.130", 0},    // Enhanced PET: not in the image list
           {"1.2.840.10008.1.2", kTransferSyntax},
           {"1.2.840.10008.1.2.1", kTransferSyntax},
           {"1.2.840.10008.1.2.4.57", kTransferSyntax},
           {"1.2.840.10008.1.2.4.100", kTransferSyntax},
           {"1.2.840.10008.1.2.4.102", 0},  // MPEG-4
           {"1.2.840.10008.1.2.4.80", 0},   // JPEG-LS
           {"1.2.840.10008.1.2.1.99", 0},   // Deflated
           // Exact bytes only: no prefix, no padding, no trimming.
           {"1.2.840.10008.5.1.4.1.1.88", 0},
           {"1.2.840.10008.5.1.4.1.1", 0},
           {ct + " ", 0},
           {ct + std::string(1, '\0'), 0},
           {" " + ct, 0},
           {"1.2.840.10008.1.2 ", 0},
           {"", 0},
       }) {
    EXPECT_EQ(FamiliesOf(c.uid), c.families) << "\"" << c.uid << "\"";
  }
}

// Every UID of the DICOM registry (as pydicom knows it), and the one private class,
// through the tests: each family has exactly its number of members, so no listed UID
// carries a typing error.
TEST(SopClassesTest, FamilySizesOverTheWholeRegistry) {
  // The script writes one UID per line to the path it gets as its argument. Taking the UIDs from
  // pydicom keeps the check independent of the lists under test; where Python or pydicom is
  // missing, the test is skipped and does not fail.
  const auto answer = test::AskPython(
      "import sys\n"
      "from pydicom._uid_dict import UID_dictionary as d\n"
      "open(sys.argv[1], 'w').write(''.join(u + '\\n' for u in d))\n");
  if (!answer) GTEST_SKIP() << "python3 with pydicom not available";
  // A public registry does not list the private class, so it is added by hand. It is one of the 40
  // expected image classes.
  std::vector<std::string> uids{"1.2.392.200036.9125.1.1.2"};
  for (const std::string& line : test::Lines(*answer)) uids.push_back(line);
  // A registry cut short would leave the counts too low and blame the predicates for it.
  if (uids.size() < 100) GTEST_SKIP() << "pydicom's UID registry not available";

  struct Count {
    bool (*test)(std::string_view);
    const char* name;
    // A mistyped UID in a family's list matches nothing in the registry, so the count falls short,
    // for example 39 image classes where 40 are expected. A wrongly accepted UID raises it.
    int expected;
    // Left out of the initialisers below, so that each count starts at 0.
    int found = 0;
  };
  std::vector<Count> counts{{IsServiceClass, "service", 5},   {IsSRClass, "SR", 5},
                            {IsECGClass, "ECG", 3},           {IsPDFClass, "PDF", 1},
                            {IsVLClass, "VL video", 3},       {IsNonImageClass, "non-image", 14},
                            {IsImageClass, "image", 40},      {IsKnownTransferSyntax, "syntax", 11}};
  for (const std::string& uid : uids) {
    // A UID adds to each family that accepts it; the SR classes, for instance, can count under
    // "SR" and "non-image" both.
    for (Count& count : counts) count.found += count.test(uid) ? 1 : 0;
  }
  for (const Count& count : counts) EXPECT_EQ(count.found, count.expected) << count.name;
}

}  // namespace
}  // namespace vrk

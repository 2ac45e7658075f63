#include "core/uid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "support/python_oracle.h"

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
  for (const char* good : {"1", "1.2.840.10008.1.2", "0.0", "1.0.2", "10.20.300", "1.0"})
    EXPECT_TRUE(IsValidUID(good)) << good;
  for (const char* bad : {"", ".", "1..2", "1.2.", ".1", "1.2a", "../x", "1/2", "01.2", "1.02", "1.2.00", "1.2.05"})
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

// pydicom's registry of UIDs: "uid|name" lines.
constexpr const char* kRegistryScript = R"(import sys
from pydicom._uid_dict import UID_dictionary as d
with open(sys.argv[1], 'w') as out:
    for uid, entry in d.items():
        out.write(uid + '|' + entry[0] + '\n')
)";

// For each "uid|name" row of the file given, whether the name is, among the registry
// names of all the rows' UIDs, one that fits the registry name of its own UID best.
// Names are compared by their words, each weighted by how rare it is among those
// registry names (so "Storage" counts for little, "Worklist" for much), a word of ours
// also matching the initials of consecutive registry words ("MPPS", "CR"). Ties are
// allowed (the registry repeats some names); a name that fits nothing fails.
constexpr const char* kBestFitScript = R"(import math, re, sys
from pydicom._uid_dict import UID_dictionary as d
rows = [line.rstrip('\n').split('|', 1) for line in open(sys.argv[2])]
def words(text):
    return re.findall(r'[a-z]+|[0-9]+', text.lower())
def tokens(text):
    joined = re.sub(r'(?<=[A-Za-z])-(?=[A-Za-z])', '', text)
    camel = re.sub(r'(?<=[a-z])(?=[A-Z])', ' ', text)
    return set(words(joined)) | set(words(text)) | set(words(camel))
registry = {uid: d[uid][0] for uid, _ in rows}
expanded = {}
for uid, name in registry.items():
    ws = words(name)
    expanded[uid] = tokens(name) | {''.join(w[0] for w in ws[i:j])
                                    for i in range(len(ws)) for j in range(i + 2, len(ws) + 1)}
counts = {}
for uid, name in registry.items():
    for w in tokens(name):
        counts[w] = counts.get(w, 0) + 1
def weight(w):
    return math.log((len(registry) + 1) / (counts.get(w, 0) + 1))
with open(sys.argv[1], 'w') as out:
    for uid, ours in rows:
        score = {u: sum(weight(w) for w in tokens(ours) if w in expanded[u]) for u in registry}
        top = max(score.values())
        if top <= 0 or score[uid] < top - 1e-9:
            best = [registry[u] for u in registry if score[u] >= top - 1e-9]
            out.write('%s "%s" fits %s better than "%s"\n' % (uid, ours, best, registry[uid]))
)";

// Every row of the table is a registry UID, and every name belongs to its own UID: the
// registry's name, or a shorter or older form of it that fits no other row better.
TEST(UIDNames, EveryRowIsARegistryUIDUnderItsOwnName) {
  const auto registry = test::AskPython(kRegistryScript);
  if (!registry) GTEST_SKIP() << "python3 with pydicom not available";
  test::TempDir dir;
  const std::string rowsFile = dir.file("rows.txt");
  int rows = 0, asRegistered = 0;
  {
    std::ofstream out(rowsFile);
    for (const std::string& line : test::Lines(*registry)) {
      const std::string uid = line.substr(0, line.find('|'));
      const std::string ours = UIDName(uid);
      if (ours.empty()) continue;
      ++rows;
      if (ours == line.substr(line.find('|') + 1)) ++asRegistered;
      out << uid << '|' << ours << '\n';
    }
  }
  // A UID mistyped in the table would be missing here.
  EXPECT_EQ(rows, 103);
  EXPECT_GT(asRegistered, 50);
  const auto misfits = test::AskPython(kBestFitScript, {rowsFile});
  ASSERT_TRUE(misfits.has_value());
  EXPECT_EQ(*misfits, "");
}

}  // namespace
}  // namespace vrk

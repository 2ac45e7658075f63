/*
 * Builds small DICOM files byte by byte, reads and saves them through DcmObj, and checks the
 * bytes, element values, log lines and files left behind. Read takes files with a preamble and
 * meta group, whose transfer syntax decides how the data set is decoded. ReadRaw takes bare
 * implicit elements, tidies dates and times and makes up missing UIDs. Tests that change
 * transferSyntax between Read and Save count on Save to re-encode the data.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/buf_data.h"
#include "core/dcm_obj.h"
#include "core/uid.h"
#include "support/dicom_bytes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::Bytes;
using test::Cat;

uint32_t LE32(const Bytes& b, size_t at) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

TEST(Part10Save, MetaGroupLayout) {
  test::TempDir dir;
  SetUIDRoot("9.8.7.6.5.4.3.2.1.1.2.3.45");  // 26 characters, 30 with ".999"
  DcmObj ds;
  ds.transferSyntax = "1.2.840.10008.1.2.1";
  ds.explicitVR = true;
  ds.SetTag(0x0008, 0x0060, "MR");
  std::string path = dir.file("a.dcm");
  ASSERT_TRUE(ds.Save(path, "1.2.840.10008.5.1.4.1.1.2", "12345678901234567890"));
  // The root is kept outside the DcmObj, so the default is put back for tests that run later.
  SetUIDRoot(kDefaultUIDRoot);

  Bytes file = test::ReadFile(path);
  EXPECT_EQ(std::string(file.begin() + 128, file.begin() + 132), "DICM");
  // The group length value sits at 140, after the 128-byte preamble, DICM and an 8-byte element
  // header. It counts the bytes from 144 on: meta version 14, class UID 34, instance UID 28,
  // transfer syntax 28, implementation class UID 38 and version name 20 make 162, so the data set
  // starts at 306.
  EXPECT_EQ(LE32(file, 140), 162u);  // 30-character implementation class UID
  ASSERT_GE(file.size(), 306u + 10);
  EXPECT_EQ(Bytes(file.begin() + 306, file.begin() + 316),
            (Bytes{0x08, 0x00, 0x60, 0x00, 'C', 'S', 0x02, 0x00, 'M', 'R'}));
  // version name: 11 characters and a space
  std::string tail(file.begin() + 294, file.begin() + 306);
  EXPECT_EQ(tail, std::string("ZelvaniSoft ", 12));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Part10Save, ReplacesAtomicallyAndLeavesNoTemporaryOnFailure) {
  test::TempDir dir;
  test::LogCapture log;
  DcmObj ds;
  ds.SetTag(0x0010, 0x0010, "NEW");
  std::string path = dir.file("x.dcm");
  std::filesystem::create_directory(path);  // a target that cannot be replaced
  // Two ways to fail: here a folder stands where the file should go, and below the folder to write
  // into does not exist.
  EXPECT_FALSE(ds.Save(path, "1.2", "1.3"));
  EXPECT_TRUE(log.Contains("ERROR, BufData::SaveToFile, "));
  EXPECT_FALSE(ds.Save(dir.file("missing/y.dcm"), "1.2", "1.3"));
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // the folder x.dcm alone
}

// elements counts the data set without the meta group, so a file that ends after its meta group
// succeeds with 0. explicitVR is what the reader settles on, true also when no transfer syntax is
// named.
struct ReadCase {
  const char* name;
  Bytes file;
  bool ok;
  size_t elements;
  std::string transferSyntax;
  bool explicitVR;
};

TEST(Part10Read, MetaGroupDecidesTheEncoding) {
  Bytes implicitMR = test::Implicit(0x0008, 0x0060, test::Text("MR"));
  Bytes explicitMR = test::ExplicitShort(0x0008, 0x0060, "CS", test::Text("MR"));
  // 1.2.840.10008.1.2 has 17 characters and is padded to an even length; the padding must not show
  // in transferSyntax.
  std::vector<ReadCase> cases = {
      {"implicit with NUL-padded syntax", Cat({test::Part10Header("1.2.840.10008.1.2"), implicitMR}),
       true, 1, "1.2.840.10008.1.2", false},
      {"explicit", Cat({test::Part10Header("1.2.840.10008.1.2.1"), explicitMR}), true, 1,
       "1.2.840.10008.1.2.1", true},
      {"no transfer syntax reads explicit", Cat({test::Part10Header(""), explicitMR}), true, 1, "",
       true},
      {"ends after meta", test::Part10Header("1.2.840.10008.1.2.1"), true, 0, "1.2.840.10008.1.2.1",
       true},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("f.dcm");
    test::WriteFile(path, c.file);
    DcmObj ds;
    EXPECT_EQ(ds.Read(path), c.ok);
    EXPECT_EQ(ds.Count(), c.elements);
    EXPECT_EQ(ds.transferSyntax, c.transferSyntax);
    EXPECT_EQ(ds.explicitVR, c.explicitVR);
    if (c.elements) {
      EXPECT_EQ(ds.GetString(0x0008, 0x0060), "MR");
    }
  }
}

TEST(Part10Read, FailuresAreClean) {
  test::TempDir dir;
  test::LogCapture log;
  DcmObj ds;
  EXPECT_FALSE(ds.Read(dir.file("nothing.dcm")));
  EXPECT_TRUE(log.Contains("ERROR, DcmObj::Read, File does not exist: " + dir.file("nothing.dcm")));

  Bytes bad = Cat({test::Part10Header("1.2.840.10008.1.2"), test::Implicit(0x0008, 0x0060, test::Text("MR"))});
  // Spoils the C of DICM, which stands at 128 to 131.
  bad[130] = 'X';
  test::WriteFile(dir.file("bad.dcm"), bad);
  size_t before = log.Messages().size();
  EXPECT_FALSE(DcmObj().Read(dir.file("bad.dcm")));
  EXPECT_EQ(log.Messages().size(), before);  // no line for a file that is not DICOM

  test::WriteFile(dir.file("empty.dcm"), {});
  EXPECT_FALSE(DcmObj().Read(dir.file("empty.dcm")));
  EXPECT_TRUE(log.Contains("ERROR, BufData::LoadFromFile, ms->Size==0"));

  // The pixel data claims 1000 bytes but has 100. The read fails, yet the modality read before it
  // stays in the object, hence a count of 1.
  Bytes truncated = Cat({test::Part10Header("1.2.840.10008.1.2"),
                         test::Implicit(0x0008, 0x0060, test::Text("MR")),
                         test::Implicit(0x7FE0, 0x0010, Bytes(100, 7), 1000)});
  test::WriteFile(dir.file("cut.dcm"), truncated);
  DcmObj partial;
  EXPECT_FALSE(partial.Read(dir.file("cut.dcm")));
  EXPECT_EQ(partial.Count(), 1u);
  EXPECT_TRUE(log.Contains("ERROR: DcmObj::Read, " + dir.file("cut.dcm")));
}

TEST(Part10Read, BigEndianRoundTripAndConversionToLittleEndian) {
  test::TempDir dir;
  const bool be = true;
  // The elements after the meta group are big endian: 02 00 is 0x0200, or 512.
  Bytes file = Cat({test::Part10Header("1.2.840.10008.1.2.2"),
                    test::ExplicitShort(0x0028, 0x0010, "US", {0x02, 0x00}, be),
                    test::ExplicitLong(0x7FE0, 0x0010, "OW", {0x01, 0x02, 0x03, 0x04}, UINT32_MAX - 1, be)});
  test::WriteFile(dir.file("be.dcm"), file);
  DcmObj ds;
  ASSERT_TRUE(ds.Read(dir.file("be.dcm")));
  EXPECT_TRUE(ds.bigEndian);
  EXPECT_EQ(ds.GetUS(0x0028, 0x0010), 512);

  ASSERT_TRUE(ds.Save(dir.file("be2.dcm"), "1.2", "1.3"));
  Bytes again = test::ReadFile(dir.file("be2.dcm"));
  Bytes expected = Cat({test::ExplicitShort(0x0028, 0x0010, "US", {0x02, 0x00}, be),
                        test::ExplicitLong(0x7FE0, 0x0010, "OW", {0x01, 0x02, 0x03, 0x04},
                                           UINT32_MAX - 1, be)});
  ASSERT_GE(again.size(), expected.size());
  // Compared from the end, which passes over the meta group. With the transfer syntax unchanged,
  // the same bytes must come back.
  EXPECT_EQ(Bytes(again.end() - static_cast<std::ptrdiff_t>(expected.size()), again.end()), expected);

  // The new label is what makes Save convert. OW data is swapped in 16-bit words, 01 02 03 04
  // becoming 02 01 04 03, while the US value stays 512.
  ds.transferSyntax = "1.2.840.10008.1.2.1";
  ASSERT_TRUE(ds.Save(dir.file("le.dcm"), "1.2", "1.3"));
  DcmObj little;
  ASSERT_TRUE(little.Read(dir.file("le.dcm")));
  EXPECT_FALSE(little.bigEndian);
  EXPECT_EQ(little.GetUS(0x0028, 0x0010), 512);
  EXPECT_EQ(little.FindTag(0x7FE0, 0x0010)->data, (Bytes{0x02, 0x01, 0x04, 0x03}));
}

TEST(Part10Save, NestedSequencesFollowTheNewEncoding) {
  // An implicit data set with a defined-length sequence, relabelled explicit: the
  // nested encoding is rewritten in explicit VR with the file.
  test::TempDir dir;
  Bytes item = test::Implicit(0x0008, 0x1150, test::UIValue("1.2.840.10008.5.1.4.1.1.2"));
  // Item and sequence both state their length, so there are no delimiters. The value holds an
  // implicit element, which an explicit file could not carry unchanged.
  Bytes sequence = Cat({test::ItemStart(static_cast<uint32_t>(item.size())), item});
  test::WriteFile(dir.file("imp.dcm"), Cat({test::Part10Header("1.2.840.10008.1.2"),
                                            test::Implicit(0x0008, 0x1140, sequence),
                                            test::Implicit(0x0010, 0x0010, test::Text("DOE "))}));
  DcmObj ds;
  ASSERT_TRUE(ds.Read(dir.file("imp.dcm")));
  ds.transferSyntax = "1.2.840.10008.1.2.1";
  ASSERT_TRUE(ds.Save(dir.file("exp.dcm"), "1.2", "1.3"));

  DcmObj back;
  ASSERT_TRUE(back.Read(dir.file("exp.dcm")));
  ASSERT_TRUE(back.explicitVR);
  DcmObj items, content;
  // A nested value does not name its own encoding, so both objects are told before ParseItem fills
  // them: the sequence into items, then its one item into content.
  items.explicitVR = content.explicitVR = true;
  ASSERT_TRUE(DcmObj::ParseItem(*back.FindTag(0x0008, 0x1140), items));
  ASSERT_EQ(items.Count(), 1u);
  ASSERT_TRUE(DcmObj::ParseItem(items.At(0), content));
  ASSERT_EQ(content.Count(), 1u);
  // The implicit source held no VR, so UI was supplied on the way.
  EXPECT_EQ(content.At(0).vr, "UI");
  EXPECT_EQ(content.At(0).GetString(), "1.2.840.10008.5.1.4.1.1.2");
  EXPECT_EQ(back.GetString(0x0010, 0x0010), "DOE");
}

TEST(Part10Read, HeaderOnlyStopsBeforePixelData) {
  test::TempDir dir;
  Bytes file = Cat({test::Part10Header("1.2.840.10008.1.2"),
                    test::Implicit(0x0028, 0x1052, test::Text("0 ")),
                    test::Implicit(0x0028, 0x1053, test::Text("1 ")),
                    test::Implicit(0x0028, 0x1054, test::Text("HU")),
                    test::Implicit(0x0028, 0x2110, test::Text("00")),
                    test::Implicit(0x7FE0, 0x0010, Bytes(64, 1))});
  test::WriteFile(dir.file("h.dcm"), file);
  DcmObj ds;
  ASSERT_TRUE(ReadHeader(ds, dir.file("h.dcm")));
  ASSERT_EQ(ds.Count(), 4u);
  EXPECT_EQ(ds.Key(3), "(0028,2110)");
  EXPECT_EQ(ds.FindTag(0x7FE0, 0x0010), nullptr);
}

Bytes Headerless(std::initializer_list<Bytes> elements) { return Cat(elements); }

TEST(Headerless, NormalisesDatesAndSuppliesUIDs) {
  test::TempDir dir;
  test::WriteFile(dir.file("raw"),
                  Headerless({test::Implicit(0x0008, 0x0020, test::Text("2001.02.03")),
                              test::Implicit(0x0008, 0x0030, test::Text("09:30:00")),
                              test::Implicit(0x0008, 0x0032, test::Text("093015")),
                              test::Implicit(0x0008, 0x0060, test::Text("CT")),
                              test::Implicit(0x0010, 0x0020, test::Text("0042")),
                              test::Implicit(0x0020, 0x0013, test::Text("7 "))}));
  DcmObj ds;
  ASSERT_TRUE(ds.ReadRaw(dir.file("raw")));
  EXPECT_EQ(ds.GetString(0x0008, 0x0020), "20010203");
  EXPECT_EQ(ds.GetString(0x0008, 0x0030), "093000");
  EXPECT_EQ(ds.GetString(0x0008, 0x0032), "093015");  // already plain: unchanged
  // The study UID is 9999, date, time and patient ID. A component may not start with 0, so 093000
  // becomes 193000 and 0042 becomes 1042. The series UID adds .1 to it; the instance UID adds
  // 1930157, from the acquisition time 093015 and the instance number 7.
  EXPECT_EQ(ds.GetString(0x0020, 0x000D), "9999.20010203.193000.1042");
  EXPECT_EQ(ds.GetString(0x0020, 0x000E), "9999.20010203.193000.1042.1");
  EXPECT_EQ(ds.GetString(0x0008, 0x0018), "9999.20010203.193000.1042.1930157");
  // The file names no SOP class; the modality CT leads to CT Image Storage.
  EXPECT_EQ(ds.GetString(0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.2");
}

// Holds a UID to DICOM's rules: at most 64 characters, digits and dots, no empty component, and no
// leading zero in a component of several digits.
bool IsValidUID(const std::string& uid) {
  if (uid.empty() || uid.size() > 64 || uid.front() == '.' || uid.back() == '.') return false;
  for (size_t i = 0; i < uid.size(); ++i) {
    char c = uid[i];
    if (c == '.') {
      if (uid[i + 1] == '.') return false;
      // A lone 0 is allowed: 1.0 and 1.0.2 pass, 1.02 does not.
      if (uid[i + 1] == '0' && i + 2 < uid.size() && uid[i + 2] != '.') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  // The loop looks behind dots, so the first component is checked here: 0.1 passes, 01.2 does not.
  return uid[0] != '0' || uid.size() == 1 || uid[1] == '.';
}

TEST(Headerless, SynthesisedUIDsAreAlwaysValid) {
  test::TempDir dir;
  std::string longID(60, 'Q');
  // These values would break the rules if copied in unchanged: 60 letters, which with 9999.
  // already make 65 characters, a time with a fraction, a signed number, a padded date and an ID
  // ending in dots.
  std::vector<Bytes> files = {
      Headerless({test::Implicit(0x0008, 0x0060, test::Text("MR"))}),  // nothing to build from
      Headerless({test::Implicit(0x0008, 0x0033, test::Text("235959.123456")),
                  test::Implicit(0x0010, 0x0020, test::Text(longID)),
                  test::Implicit(0x0020, 0x0013, test::Text("-12345678901"))}),
      Headerless({test::Implicit(0x0008, 0x0020, test::Text("20010203  ")),
                  test::Implicit(0x0010, 0x0020, test::Text("PAT.."))}),
  };
  for (const auto& bytes : files) {
    test::WriteFile(dir.file("raw"), bytes);
    DcmObj ds;
    ASSERT_TRUE(ds.ReadRaw(dir.file("raw")));
    for (uint16_t e : {0x0018, 0x000D, 0x000E}) {
      std::string uid = ds.GetString(e == 0x0018 ? 0x0008 : 0x0020, e);
      EXPECT_TRUE(IsValidUID(uid)) << uid;
    }
  }
}

TEST(Headerless, PatientLettersBecomeDigitsAndWrongStartFails) {
  test::TempDir dir;
  test::LogCapture log;
  test::WriteFile(dir.file("raw"), Headerless({test::Implicit(0x0008, 0x0020, test::Text("20200101")),
                                               test::Implicit(0x0010, 0x0020, test::Text("PAT"))}));
  DcmObj ds;
  ASSERT_TRUE(ds.ReadRaw(dir.file("raw")));
  // With no time in the file a 1 takes its place. The digits expected for PAT equal the character
  // codes modulo 9: 80, 65 and 84 give 8, 2 and 3.
  EXPECT_EQ(ds.GetString(0x0020, 0x000D), "9999.20200101.1.823");

  // This file starts in group 0010, where the ones read above start in group 0008; the failure is
  // logged under the name of Read.
  test::WriteFile(dir.file("raw2"), test::Implicit(0x0010, 0x0020, test::Text("PAT")));
  EXPECT_FALSE(DcmObj().ReadRaw(dir.file("raw2")));
  EXPECT_TRUE(log.Contains("ERROR: DcmObj::Read, " + dir.file("raw2")));
}

}  // namespace
}  // namespace vrk

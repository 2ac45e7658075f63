/*
 * Checks an ini file's reading and writing against the text on disk. Reads follow the file as it
 * stands, even when another object has changed it, and a write changes one entry and keeps the
 * other lines. A Batch holds writes back until Commit. The later tests cover the size bound: a
 * file above it is neither read nor replaced, and no write may push a file over it.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/allocation_meter.h"
#include "support/temp_dir.h"

namespace vrk::platform {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class IniFileTest : public ::testing::Test {
 protected:
  // Must stay above path_: members are initialised in the order they are declared, and path_ is
  // made from this one.
  test::TempDir dir_;
  std::string path_ = dir_.file("vrkstation.ini");
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("SCPCfg", "AET", "VRK"), "VRK");
  EXPECT_EQ(ini.ReadInteger("SCPCfg", "loglevel", 7), 7);
  EXPECT_TRUE(ini.ReadBool("PrintCfg", "TrueSize", true));
  EXPECT_FALSE(ini.SectionExists("SCPCfg"));
  EXPECT_TRUE(ini.ReadSection("SCPCfg").empty());
}

TEST_F(IniFileTest, ValuesAreReadWholeAndNamesWithoutCase) {
  // The carriage returns belong to the line ends and must not show up in any value. Spaces around
  // names and values are dropped, which is why the padded value needs its quotes.
  Write(path_,
        "; made by hand\r\n"
        "[scpcfg]\r\n"
        "  aet = MY AE  \r\n"
        "Caption=Patient, Study; Series\r\n"
        "Quoted=\" padded \"\r\n"
        "Empty=\r\n"
        "Equals=a=b\r\n"
        "; Port=1\r\n"
        "Port=11112\r\n"
        "Port=2\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("SCPCfg", "AET", ""), "MY AE");
  EXPECT_EQ(ini.ReadString("SCPCFG", "caption", ""), "Patient, Study; Series");
  EXPECT_EQ(ini.ReadString("SCPCfg", "Quoted", ""), " padded ");
  // A key with nothing after the sign is present, so it gives an empty text and not the default.
  EXPECT_EQ(ini.ReadString("SCPCfg", "Empty", "x"), "");
  // Only the first equals sign divides name from value.
  EXPECT_EQ(ini.ReadString("SCPCfg", "Equals", ""), "a=b");
  EXPECT_EQ(ini.ReadString("SCPCfg", "Port", ""), "11112");  // the first one stands
  // Names come in file order and in the file's own spelling. Port is there twice because a
  // repeated key is listed though only the first is read; the line behind a semicolon is no key.
  EXPECT_EQ(ini.ReadSection("SCPCfg"),
            (std::vector<std::string>{"aet", "Caption", "Quoted", "Empty", "Equals", "Port", "Port"}));
}

TEST_F(IniFileTest, NumbersAndBools) {
  // The whole text must be a number, or the default -99 comes back, as for 12a and 1.5. A dollar
  // sign or 0x marks hexadecimal: $1F is 16 + 15 = 31. The value 2147483648 is one above the
  // largest 32-bit integer and gives the default instead of wrapping round.
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {{"12", 12},   {" -3 ", -3},     {"+4", 4},         {"$1F", 31},
               {"0x10", 16}, {"abc", -99},     {"", -99},         {"12a", -99},
               {"1.5", -99}, {"2147483647", INT32_MAX}, {"2147483648", -99}, {"-2147483648", INT32_MIN}};
  IniFile ini(path_);
  for (const Case& c : cases) {
    ASSERT_TRUE(ini.WriteString("S", "n", c.text));
    EXPECT_EQ(ini.ReadInteger("S", "n", -99), c.expected) << "'" << c.text << "'";
  }
  ASSERT_TRUE(ini.WriteString("S", "b", "2"));
  EXPECT_TRUE(ini.ReadBool("S", "b", false));
  ASSERT_TRUE(ini.WriteBool("S", "b", false));
  EXPECT_EQ(ini.ReadString("S", "b", ""), "0");
  // The stored 0 wins over a default of true.
  EXPECT_FALSE(ini.ReadBool("S", "b", true));
  ASSERT_TRUE(ini.WriteString("S", "b", "yes"));
  EXPECT_TRUE(ini.ReadBool("S", "b", true));
}

TEST_F(IniFileTest, WritesLeaveEverythingElseAsItStands) {
  Write(path_,
        "[FindForm]\n"
        "Caption=Studies, series; images\n"
        "\n"
        "[SCPCfg]\n"
        "; comment kept\n"
        "AET=OLD\n"
        "Imagebox=/data/store\n"
        "\n"
        "[Other]\n"
        "x=1\n");
  IniFile ini(path_);
  // The key is found without regard to case and keeps the spelling it has in the file, so the line
  // becomes AET=NEW.
  ASSERT_TRUE(ini.WriteString("scpcfg", "aet", "NEW"));
  // A new key goes right after the section's last entry, before the blank line that sets off the
  // next section.
  ASSERT_TRUE(ini.WriteInteger("SCPCfg", "loglevel", 2));
  // A section that is not there yet is added at the end of the file, after a blank line.
  ASSERT_TRUE(ini.WriteString("PrintCfg", "AET", "PRINTSCP"));
  EXPECT_EQ(Contents(path_),
            "[FindForm]\n"
            "Caption=Studies, series; images\n"
            "\n"
            "[SCPCfg]\n"
            "; comment kept\n"
            "AET=NEW\n"
            "Imagebox=/data/store\n"
            "loglevel=2\n"
            "\n"
            "[Other]\n"
            "x=1\n"
            "\n"
            "[PrintCfg]\n"
            "AET=PRINTSCP\n");
  ASSERT_TRUE(ini.DeleteKey("SCPCfg", "Imagebox"));
  ASSERT_TRUE(ini.EraseSection("Other"));
  EXPECT_FALSE(ini.ValueExists("SCPCfg", "Imagebox"));
  EXPECT_FALSE(ini.SectionExists("Other"));
  EXPECT_EQ(ini.ReadString("FindForm", "Caption", ""), "Studies, series; images");
}

TEST_F(IniFileTest, ControlCharactersCannotForgeKeys) {
  IniFile ini(path_);
  // The line break would start a line of its own and so set Imagebox. It is stored as a space
  // instead, and the one at the end does not show in the value read back.
  ASSERT_TRUE(ini.WriteString("SCPCfg", "AET", "X\nImagebox=/etc\r"));
  EXPECT_EQ(ini.ReadString("SCPCfg", "Imagebox", "none"), "none");
  EXPECT_EQ(ini.ReadString("SCPCfg", "AET", ""), "X Imagebox=/etc");
}

TEST_F(IniFileTest, TwoOpenersSeeEachOthersWrites) {
  IniFile first(path_);
  IniFile second(path_);
  // This read comes before the other object's write, so the next one shows that the second object
  // does not go on using what it saw here.
  EXPECT_EQ(second.ReadString("SCPCfg", "AET", "VRK"), "VRK");
  ASSERT_TRUE(first.WriteString("SCPCfg", "AET", "ONE"));
  EXPECT_EQ(second.ReadString("SCPCfg", "AET", ""), "ONE");
  ASSERT_TRUE(second.WriteString("SCPCfg", "Port", "104"));
  // Port was written by the other object. It survives because a write starts from the file's
  // present text, not from what this object read earlier.
  ASSERT_TRUE(first.WriteString("SCPCfg", "AET", "TWO"));
  EXPECT_EQ(second.ReadString("SCPCfg", "Port", ""), "104");
  EXPECT_EQ(second.ReadString("SCPCfg", "AET", ""), "TWO");
}

TEST_F(IniFileTest, BatchReplacesTheFileOnce) {
  IniFile ini(path_);
  IniFile other(path_);
  {
    IniFile::Batch batch(ini);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(ini.WriteInteger("Grid", "Col" + std::to_string(i), i));
    EXPECT_EQ(ini.ReadInteger("Grid", "Col49", -1), 49);
    // Inside the batch the object sees its own values, while the file, and so another object, has
    // none of them until Commit.
    EXPECT_EQ(other.ReadInteger("Grid", "Col49", -1), -1);
    EXPECT_TRUE(batch.Commit());
  }
  EXPECT_EQ(other.ReadInteger("Grid", "Col49", -1), 49);
  EXPECT_EQ(other.ReadSection("Grid").size(), 50u);
}

// Sixty-four megabytes of line breaks took 2.1 GB and two minutes to read. A file
// beyond the bound is not read at all: its settings keep their defaults, and it is
// never replaced by what the program would write.
TEST_F(IniFileTest, AFileBeyondTheBoundIsRefusedWholeAndLeftAsItStands) {
  // The two lines before the line breaks take 9 + 13 = 22 bytes, so the file is 22 bytes above the
  // bound; the size check at the end counts on that.
  Write(path_, "[SCPCfg]\nAET=FROMFILE\n" + std::string(IniFile::kMaxFileSize, '\n'));
  IniFile ini(path_);
  test::AllocationMeter meter;
  EXPECT_EQ(ini.ReadString("SCPCfg", "AET", "VRK"), "VRK");
  EXPECT_EQ(ini.ReadInteger("SCPCfg", "loglevel", 3), 3);
  EXPECT_FALSE(ini.SectionExists("SCPCfg"));
  // The file has over four megabytes, so this small peak shows that it is refused without being
  // loaded.
  EXPECT_LT(meter.PeakBytes(), 64u * 1024);
  EXPECT_TRUE(ini.Refused());
  EXPECT_EQ(ini.LastError(), path_ + ": larger than 4194304 bytes");

  EXPECT_FALSE(ini.WriteString("SCPCfg", "AET", "NEW"));
  EXPECT_EQ(ini.LastError(), "couldn't write " + path_ +
                                 ": it could not be read (larger than 4194304 bytes) and is left as it stands");
  {
    IniFile::Batch batch(ini);
    // The result is not checked here; the refusal has to show at Commit.
    ini.WriteInteger("SCPCfg", "loglevel", 1);
    EXPECT_FALSE(batch.Commit());
  }
  EXPECT_FALSE(ini.EraseSection("SCPCfg"));
  EXPECT_EQ(Contents(path_).size(), IniFile::kMaxFileSize + 22);
}

// A file at the bound, all line breaks around its few keys, is read once per change and
// looked up through its index: many lookups of missing keys cost no further pass, and
// the memory stays a small multiple of the file.
TEST_F(IniFileTest, AFileAtTheBoundIsIndexedOnce) {
  const std::string head = "[SCPCfg]\nAET=FROMFILE\n";
  const std::string tail = "[PrintCfg]\nIP=10.0.0.9\n";
  // The line breaks fill the file up to 16 bytes below the bound, which leaves room for one short
  // key and no more.
  Write(path_, head + std::string(IniFile::kMaxFileSize - 16 - head.size() - tail.size(), '\n') + tail);
  IniFile ini(path_);
  test::AllocationMeter meter;
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(ini.ReadString("ViewerFrm", "WN" + std::to_string(i), "none"), "none");
  EXPECT_EQ(ini.ReadString("SCPCfg", "AET", ""), "FROMFILE");
  EXPECT_EQ(ini.ReadString("PrintCfg", "ip", ""), "10.0.0.9");
  EXPECT_FALSE(ini.Refused());
  EXPECT_LT(meter.PeakBytes(), 3 * IniFile::kMaxFileSize);
  // Port=11112 and its line break take 11 of the 16 free bytes. The 5 that remain are too few for
  // the next key, and they are the 5 in the size check at the end.
  ASSERT_TRUE(ini.WriteString("PrintCfg", "Port", "11112"));
  EXPECT_EQ(ini.ReadString("PrintCfg", "Port", ""), "11112");
  // Never a file that could not be read back.
  EXPECT_FALSE(ini.WriteString("PrintCfg", "AET", "LONGER THAN THE ROOM LEFT"));
  EXPECT_EQ(ini.LastError(), "couldn't write " + path_ + ": it would grow beyond 4194304 bytes");
  // The refused value is not kept in memory either: a read still gives the default.
  EXPECT_EQ(ini.ReadString("PrintCfg", "AET", "none"), "none");
  EXPECT_EQ(Contents(path_).size(), IniFile::kMaxFileSize - 5);
}

TEST_F(IniFileTest, FailedWriteSaysWhy) {
  IniFile ini(dir_.file("missing/vrkstation.ini"));
  EXPECT_FALSE(ini.WriteString("SCPCfg", "AET", "X"));
  // The folder is not made for the file, and the message names the path that failed.
  EXPECT_NE(ini.LastError().find("missing/vrkstation.ini"), std::string::npos);
  EXPECT_EQ(ini.ReadString("SCPCfg", "AET", "VRK"), "VRK");
}

}  // namespace
}  // namespace vrk::platform

#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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
  EXPECT_EQ(ini.ReadString("SCPCfg", "Empty", "x"), "");
  EXPECT_EQ(ini.ReadString("SCPCfg", "Equals", ""), "a=b");
  EXPECT_EQ(ini.ReadString("SCPCfg", "Port", ""), "11112");  // the first one stands
  EXPECT_EQ(ini.ReadSection("SCPCfg"),
            (std::vector<std::string>{"aet", "Caption", "Quoted", "Empty", "Equals", "Port", "Port"}));
}

TEST_F(IniFileTest, NumbersAndBools) {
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
  ASSERT_TRUE(ini.WriteString("scpcfg", "aet", "NEW"));
  ASSERT_TRUE(ini.WriteInteger("SCPCfg", "loglevel", 2));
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
  ASSERT_TRUE(ini.WriteString("SCPCfg", "AET", "X\nImagebox=/etc\r"));
  EXPECT_EQ(ini.ReadString("SCPCfg", "Imagebox", "none"), "none");
  EXPECT_EQ(ini.ReadString("SCPCfg", "AET", ""), "X Imagebox=/etc");
}

TEST_F(IniFileTest, TwoOpenersSeeEachOthersWrites) {
  IniFile first(path_);
  IniFile second(path_);
  EXPECT_EQ(second.ReadString("SCPCfg", "AET", "VRK"), "VRK");
  ASSERT_TRUE(first.WriteString("SCPCfg", "AET", "ONE"));
  EXPECT_EQ(second.ReadString("SCPCfg", "AET", ""), "ONE");
  ASSERT_TRUE(second.WriteString("SCPCfg", "Port", "104"));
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
    EXPECT_EQ(other.ReadInteger("Grid", "Col49", -1), -1);
    EXPECT_TRUE(batch.Commit());
  }
  EXPECT_EQ(other.ReadInteger("Grid", "Col49", -1), 49);
  EXPECT_EQ(other.ReadSection("Grid").size(), 50u);
}

TEST_F(IniFileTest, FailedWriteSaysWhy) {
  IniFile ini(dir_.file("missing/vrkstation.ini"));
  EXPECT_FALSE(ini.WriteString("SCPCfg", "AET", "X"));
  EXPECT_NE(ini.LastError().find("missing/vrkstation.ini"), std::string::npos);
  EXPECT_EQ(ini.ReadString("SCPCfg", "AET", "VRK"), "VRK");
}

}  // namespace
}  // namespace vrk::platform

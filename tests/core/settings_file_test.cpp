/*
 * Moves settings between an ini file and the program's current setups and checks the values on
 * both sides. ReadSettings fills in defaults, corrects some stored values and publishes the
 * result, which the tests fetch through CurrentScpSetup, CurrentPrintSetup and CurrentPrintValues.
 * WriteSettings stores a pair of setups and refreshes the print values as well. Several settings
 * are indexes into fixed text lists, and the last test checks those lists without a file.
 */
#include "core/settings_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/setting_lists.h"
#include "platform/program_folder.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(dir_.folder()); }
  // The current setups and the program folder are global and outlive the fixture. Without this
  // reset a value such as the AET "NEWAE" would reach later tests in the same process.
  void TearDown() override {
    platform::SetProgramFolder("");
    SetScpSetup(DefaultScpSetup());
    SetPrintSetup(PrintSetup());
    SetPrintCalibration(false);
  }
  void WriteFile(const std::string& text) { std::ofstream(path_) << text; }

  // Must stay ahead of path_: members are initialised in declaration order, and the initialiser of
  // path_ calls dir_.file().
  test::TempDir dir_;
  std::string path_ = dir_.file("vrkstation.ini");
};

TEST_F(SettingsFileTest, EmptyFileGivesTheDefaults) {
  WriteFile("");
  platform::IniFile file(path_);
  ReadSettings(file);
  const ScpSetup scp = CurrentScpSetup();
  EXPECT_EQ(scp.AET, "VRK");
  EXPECT_EQ(scp.Port, "104");
  EXPECT_EQ(scp.Imagebox, dir_.folder() + "imagebox");
  EXPECT_EQ(scp.loglevel, 0);
  EXPECT_EQ(StorageTransferSyntax(scp.compression), "");
  EXPECT_EQ(scp.deleteolder, 0);
  EXPECT_EQ(scp.OutDrive, 0);
  const PrintSetup print = CurrentPrintSetup();
  EXPECT_EQ(print.AET, "PRINTSCP");
  EXPECT_EQ(print.IP, "127.0.0.1");
  EXPECT_EQ(print.Port, "11112");
  EXPECT_EQ(ListText(GammaTexts(), print.gamma), "1.00");
  EXPECT_EQ(ListText(ContrastTexts(), print.contrast), "0");
  EXPECT_EQ(ListText(FilmDestinationTexts(), print.FilmDestination), "MAGAZINE");
  EXPECT_EQ(ListText(FilmOrientationTexts(), print.FilmOrientation), "PORTRAIT");
  EXPECT_EQ(ListText(MediumTypeTexts(), print.MediumType), "PAPER");
  EXPECT_EQ(ListText(FilmSizeTexts(), print.FilmSizeID), "14INX17IN");
  EXPECT_FALSE(print.TrueSize);
  EXPECT_FLOAT_EQ(CurrentPrintValues().PrintGammaValue, 1.0f);
  EXPECT_EQ(CurrentPrintValues().PrintContrastValue, 0);
}

TEST_F(SettingsFileTest, StoredValuesAndTheirCorrections) {
  // Some values need correction and others must pass unchanged: deleteolder -1 becomes 0, and
  // FilmSizeID "x" is no number and becomes 0, but compression 9 is kept although no transfer
  // syntax belongs to it. OutDrive is a character code, 69 being 'E'.
  WriteFile(
      "[SCPCfg]\nAET=ARCHIVE\nPort=11112\nImagebox=/data/store\nloglevel=1\ncompression=9\n"
      "deleteolder=-1\nOutDrive=69\n"
      "[PrintCfg]\ngamma=20\ncontrast=2\nTrueSize=1\nFilmSizeID=x\n");
  platform::IniFile file(path_);
  ReadSettings(file);
  const ScpSetup scp = CurrentScpSetup();
  EXPECT_EQ(scp.AET, "ARCHIVE");
  EXPECT_EQ(scp.Imagebox, "/data/store");
  EXPECT_EQ(scp.deleteolder, 0);
  EXPECT_EQ(scp.compression, 9);
  EXPECT_EQ(StorageTransferSyntax(scp.compression), "");
  EXPECT_EQ(scp.OutDrive, 'E');
  // The file has no key for this setting or the next, so both show their defaults.
  EXPECT_EQ(scp.AcceptEmptyPatientName, 1);
  EXPECT_FALSE(scp.CheckPatientIdentity);
  const PrintSetup print = CurrentPrintSetup();
  EXPECT_TRUE(print.TrueSize);
  EXPECT_EQ(print.FilmSizeID, 0);
  // The file holds list indexes, the print values what they mean. Gamma index 5 is 1.00 and index
  // 20, the last, is 2.50; contrast counts down from 5, so index 2 gives 5 - 2 = 3.
  EXPECT_FLOAT_EQ(CurrentPrintValues().PrintGammaValue, 2.5f);
  EXPECT_EQ(CurrentPrintValues().PrintContrastValue, 3);
}

TEST_F(SettingsFileTest, WritingKeepsImageboxAndOtherSections) {
  WriteFile("[ViewerFrm]\nPreset1=Lung, -600; 1500\n[SCPCfg]\nImagebox=/data/store\n");
  platform::IniFile file(path_);
  ReadSettings(file);
  ScpSetup scp = CurrentScpSetup();
  scp.AET = "NEWAE";
  // WriteSettings does not store this field: the path already in the file survives, as the checks
  // below show.
  scp.Imagebox = "/elsewhere";
  scp.deleteolder = 9;
  scp.OutDrive = 'F';
  PrintSetup print;
  // An index outside the list is stored as it is, but the print values derived from it become 0.
  print.gamma = -1;
  print.contrast = -1;
  ASSERT_TRUE(WriteSettings(file, scp, print));
  EXPECT_FLOAT_EQ(CurrentPrintValues().PrintGammaValue, 0.0f);
  EXPECT_EQ(CurrentPrintValues().PrintContrastValue, 0);

  // A second IniFile on the same path, so that the checks do not rest on anything held by the
  // first one.
  platform::IniFile again(path_);
  EXPECT_EQ(again.ReadString("ViewerFrm", "Preset1", ""), "Lung, -600; 1500");
  EXPECT_EQ(again.ReadString("SCPCfg", "Imagebox", ""), "/data/store");
  EXPECT_EQ(again.ReadInteger("SCPCfg", "OutDrive", 0), 70);
  EXPECT_EQ(again.ReadInteger("PrintCfg", "gamma", 0), -1);
  ReadSettings(again);
  EXPECT_EQ(CurrentScpSetup().AET, "NEWAE");
  EXPECT_EQ(CurrentScpSetup().Imagebox, "/data/store");
  EXPECT_EQ(CurrentScpSetup().deleteolder, 9);
  EXPECT_EQ(ListText(RetentionTexts(), 9), "");
}

TEST_F(SettingsFileTest, CalibrationIsNeverStored) {
  SetPrintCalibration(true);
  platform::IniFile file(path_);
  ASSERT_TRUE(WriteSettings(file, CurrentScpSetup(), CurrentPrintSetup()));
  // WriteSettings refreshes the print values but leaves this flag standing, and writes no key for
  // it.
  EXPECT_TRUE(CurrentPrintValues().PrintCalibration);
  EXPECT_FALSE(file.ValueExists("PrintCfg", "PrintCalibration"));
}

TEST(SettingListsTest, ListsAndTheirMeanings) {
  EXPECT_EQ(GammaTexts().size(), 21u);
  EXPECT_EQ(GammaTexts().front(), "0.50");
  EXPECT_EQ(GammaTexts()[5], "1.00");
  EXPECT_EQ(GammaTexts().back(), "2.50");
  EXPECT_EQ(ContrastValue(0), 5);
  EXPECT_EQ(ContrastValue(10), -5);
  // The list has indexes 0 to 10, meaning 5 - index; 11 lies behind the end and falls back to 0.
  EXPECT_EQ(ContrastValue(11), 0);
  EXPECT_EQ(StorageTransferSyntax(3), "1.2.840.10008.1.2.4.70");
  EXPECT_EQ(StorageTransferSyntax(4), "1.2.840.10008.1.2.4.90");
  EXPECT_EQ(ListText(RetentionTexts(), 7), "7 DAYS");
  EXPECT_EQ(ListText(FilmSizeTexts(), 8), "A4");
  EXPECT_EQ(ListText(LogLevelTexts(), 2), "PDU Level");
}

}  // namespace
}  // namespace vrk

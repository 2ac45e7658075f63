// The main window's and the viewer's sections of the settings file.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ini_file.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "workstation/viewer/display_settings.h"
#include "workstation/find_form_settings.h"

namespace vrk {
namespace {

TEST(DisplaySettingsTest, AnEmptyFileGivesTheDefaults) {
  test::TempDir dir;
  // Nothing has been written at this path, so each value read below is a default.
  platform::IniFile file(dir.file("vrkstation.ini"));
  const DisplaySetup setup = ReadDisplaySetup(file);
  EXPECT_EQ(setup.ImageSortOrder, 1);
  EXPECT_FALSE(setup.ROIType);
  EXPECT_TRUE(setup.MultipleOperations);
  EXPECT_FALSE(setup.DoubleMonitors);
  EXPECT_FALSE(setup.SinglePort);
  EXPECT_TRUE(setup.SecondLevelText);
  EXPECT_TRUE(setup.Invert);
  EXPECT_FALSE(setup.CobbAngle);
  const std::vector<std::tuple<std::string, int, int>> presets = {
      {"Thorax", 80, 300}, {"Head", 35, 150}, {"Lung", -600, 1000}, {"Bone", 1000, 4000}};
  // Index 0 is the preset that the file numbers 1 (WN1, WL1, WW1).
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(setup.Presets[i].Name, std::get<0>(presets[i]));
    EXPECT_EQ(setup.Presets[i].Level, std::get<1>(presets[i]));
    EXPECT_EQ(setup.Presets[i].Width, std::get<2>(presets[i]));
  }
}

TEST(DisplaySettingsTest, FlagsReadAsNumbersAndPresetsAsWritten) {
  test::TempDir dir;
  // The stream is a temporary that is destroyed at the end of the statement, so the text is
  // flushed and closed before IniFile opens the path. The section name is in lower case here and
  // as ViewerFrm in the next test; both are found.
  std::ofstream(dir.file("vrkstation.ini"))
      << "[viewerfrm]\nInvert=0\nCobbAngle=7\nROIType=-1\nSinglePort=1\nImageSortOrder=4\n"
         "WN2=Brain, soft; narrow\nWL2=-40\nWW2=abc\nSecondLevelText=0\n";
  platform::IniFile file(dir.file("vrkstation.ini"));
  const DisplaySetup setup = ReadDisplaySetup(file);
  EXPECT_FALSE(setup.Invert);
  // A flag is true for any number other than 0, so 7 and -1 both switch it on.
  EXPECT_TRUE(setup.CobbAngle);
  EXPECT_TRUE(setup.ROIType);
  EXPECT_TRUE(setup.SinglePort);
  EXPECT_FALSE(setup.SecondLevelText);
  EXPECT_EQ(setup.ImageSortOrder, 4);
  // A value runs to the end of its line: the comma and the semicolon belong to the name and start
  // neither a list nor a comment.
  EXPECT_EQ(setup.Presets[1].Name, "Brain, soft; narrow");
  EXPECT_EQ(setup.Presets[1].Level, -40);
  EXPECT_EQ(setup.Presets[1].Width, 150);  // no number: the default
}

TEST(DisplaySettingsTest, WritesTheDialogsKeysInOrderAndKeepsOtherSections) {
  test::TempDir dir;
  const std::string path = dir.file("vrkstation.ini");
  std::ofstream(path) << "; kept\n[Other]\nKey=a,b;c\n[ViewerFrm]\nInvertBtnHint=Flip\nInvert=0\n";
  platform::IniFile file(path);
  // Fields not set here keep the defaults of the struct, which is why Head, Lung and Bone appear
  // in the expected text.
  DisplaySetup setup;
  setup.ImageSortOrder = 3;
  setup.DoubleMonitors = true;
  setup.Presets[0] = {"Body, chest", 40, 400};
  WriteDisplaySetup(file, setup);
  // The missing keys are added at the end of the existing section, after the lines already there.
  // SecondLevelText, Invert and CobbAngle are not among the keys written, so Invert=0 survives
  // whatever the setup holds.
  EXPECT_EQ(test::ReadTextFile(path),
            "; kept\n[Other]\nKey=a,b;c\n[ViewerFrm]\nInvertBtnHint=Flip\nInvert=0\n"
            "ImageSortOrder=3\nROIType=0\nMultipleOperations=1\nDoubleMonitors=1\nSinglePort=0\n"
            "WN1=Body, chest\nWL1=40\nWW1=400\nWN2=Head\nWL2=35\nWW2=150\nWN3=Lung\nWL3=-600\n"
            "WW3=1000\nWN4=Bone\nWL4=1000\nWW4=4000\n");
  // A second IniFile reads the path anew, so the result does not rest on what the first object
  // holds in memory.
  platform::IniFile again(path);
  const DisplaySetup read = ReadDisplaySetup(again);
  EXPECT_EQ(read.Presets[0].Name, "Body, chest");
  EXPECT_FALSE(read.Invert);  // not the dialog's: as the file had it
}

TEST(DisplaySettingsTest, PresetEditsFallBackToEachPresetsDefaults) {
  struct Case {
    int preset;
    std::string level, width;
    int wantLevel, wantWidth;
  };
  // Level and width fall back separately, each to the default of its own preset. For preset 1,
  // "1.5" is no whole number and gives 35, while "+20" is accepted as 20. For preset 2, "-700"
  // stands but "12x" gives 1000, as digits with a tail are not read in part. "99999999999" does
  // not fit a 32-bit int and gives 1000 for preset 3.
  for (const Case& c : std::vector<Case>{{0, "50", "350", 50, 350},
                                         {0, "abc", "", 80, 300},
                                         {1, "1.5", "+20", 35, 20},
                                         {2, "abc", "900", -600, 900},
                                         {2, "-700", "12x", -700, 1000},
                                         {3, "99999999999", "4000", 1000, 4000}}) {
    const WindowPreset preset = PresetFromEdits(c.preset, "Name", c.level, c.width);
    EXPECT_EQ(preset.Name, "Name");
    EXPECT_EQ(preset.Level, c.wantLevel) << c.preset << " " << c.level;
    EXPECT_EQ(preset.Width, c.wantWidth) << c.preset << " " << c.width;
  }
  // These are a different set from the presets of an empty settings file, whose first name is
  // Thorax.
  EXPECT_EQ(DefaultButtonPresets()[0].Name, "Body");
  EXPECT_EQ(DefaultButtonPresets()[3].Width, 4000);
}

TEST(FindFormSettingsTest, DefaultsOfTheMainWindowsSections) {
  test::TempDir dir;
  platform::IniFile file(dir.file("vrkstation.ini"));
  const FindFormSettings settings = ReadFindFormSettings(file);
  EXPECT_EQ(settings.Texts.size(), 19u);
  // Captions are looked up by their key in the file, not by position.
  EXPECT_EQ(settings.Text("SearchBtn"), "Search");
  EXPECT_EQ(settings.Text("BkUpBtn"), "Burn CD/DVD");
  EXPECT_EQ(settings.Text("CheckBox2"), "To");
  EXPECT_FALSE(settings.ConfigPass);
  EXPECT_EQ(settings.ConfigPassword, "pqd5812");
  EXPECT_FALSE(settings.DeleteOlder);
  EXPECT_EQ(settings.QueryModality, 0);
  EXPECT_EQ(settings.StudyHeaders[0], "ID");
  EXPECT_EQ(settings.StudyHeaders[6], "Acc. Number");
  EXPECT_EQ(settings.SeriesHeaders[3], "Images");
}

TEST(FindFormSettingsTest, ReadsTheFileAndWritesOnlyTheModalityFilter) {
  test::TempDir dir;
  const std::string path = dir.file("vrkstation.ini");
  const std::string original =
      "[FindForm]\nsearchbtn=Suchen, jetzt\nConfigPass=1\nConfigPassword=s3cr;et, x\n"
      "DeleteOlder=1\nQueryModality=3\n[FindForm_StringGrid1]\nPatientName=Nom\n";
  std::ofstream(path) << original;
  platform::IniFile file(path);
  const FindFormSettings settings = ReadFindFormSettings(file);
  // The file spells the key searchbtn; the lookup by SearchBtn finds it all the same.
  EXPECT_EQ(settings.Text("SearchBtn"), "Suchen, jetzt");
  EXPECT_TRUE(settings.ConfigPass);
  EXPECT_EQ(settings.ConfigPassword, "s3cr;et, x");
  EXPECT_TRUE(settings.DeleteOlder);
  EXPECT_EQ(settings.QueryModality, 3);
  // Column headers come from a section of their own, where PatientName fills column 1.
  EXPECT_EQ(settings.StudyHeaders[1], "Nom");
  EXPECT_EQ(test::ReadTextFile(path), original);  // reading writes nothing

  ASSERT_TRUE(WriteQueryModality(file, 5));
  std::string expected = original;
  // "QueryModality=3" is 15 characters long, so just that text is exchanged. The comparison then
  // covers the rest of the file byte for byte, with its order and the lower-case key.
  expected.replace(expected.find("QueryModality=3"), 15, "QueryModality=5");
  EXPECT_EQ(test::ReadTextFile(path), expected);
}

}  // namespace
}  // namespace vrk

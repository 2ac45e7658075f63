#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "reports/mp4_dicom.h"
#include "reports/study_report.h"
#include "studydb/self_made_object.h"
#include "studydb/store_fixture.h"

namespace vrk {
namespace {

// Counters restart with every run and keep their UID shapes: a report made after a
// restart repeats the UIDs of the run before. No object may take another's place.
class UniquenessTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Receive(ObjectAt(1, 1, 1));
    study_.StudyInstanceUID = ObjectAt(1, 1, 1).study;
    study_.PatientID = "P1";
    study_.PatientName = "DOE^JOHN";
    study_.StudyDate = "20240102";
    study_.AccessionNumber = "ACC1";
  }

  void Run(int count) {
    ReportInstanceCounter = 0;
    MP4InstanceCounter = 0;
    for (int i = 0; i < count; ++i) {
      DcmObj report;
      std::string sop;
      ASSERT_TRUE(Text2SR(study_, report, "report " + std::to_string(i), "OBS", false, sop));
      Keep(report, "FROMREPORT");
      DcmObj video;
      ASSERT_TRUE(MP42DICOM(std::vector<uint8_t>(64, static_cast<uint8_t>(i)), study_, video));
      Keep(video, "VRK");
    }
  }

  void Keep(DcmObj& object, const std::string& origin) {
    std::string path;
    ASSERT_TRUE(StoreSelfMadeObject(object, origin, SelfMadeWrite::NewObject, &path));
    EXPECT_TRUE(uids_.insert(object.GetString(0x0008, 0x0018)).second) << object.GetString(0x0008, 0x0018);
    EXPECT_TRUE(paths_.insert(path).second) << path;
  }

  DCMStudy study_;
  std::set<std::string> uids_;
  std::set<std::string> paths_;
};

TEST_F(UniquenessTest, TwoHundredReportsAndVideosInEachOfTwoRunsAreAllDistinct) {
  Run(100);
  Run(100);  // after a restart
  EXPECT_EQ(uids_.size(), 400u);
  EXPECT_EQ(paths_.size(), 400u);
  for (const auto& path : paths_) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(Count("Objects"), 401u);
  // Each report is a series of its own; the day's voice notes share one.
  EXPECT_EQ(Rows("SELECT 1 FROM Series WHERE Modality='SR'").size(), 200u);
  EXPECT_EQ(Rows("SELECT 1 FROM Series WHERE Modality='AU'").size(), 1u);
}

}  // namespace
}  // namespace vrk

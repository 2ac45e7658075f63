/*
 * Wraps small MP4 files made in memory into DICOM objects with MP42DICOM and checks the elements,
 * the framing of the pixel data and the UIDs that come out. The fixture creates the study
 * database, fills in a study and sets the shared MP4InstanceCounter to 0, because a new UID
 * depends on both the counter and the objects already stored. The MP4BoxesTest cases run the box
 * reader alone, on whole files and on cut or wrongly sized ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/uid.h"
#include "platform/files.h"
#include "reports/mp4_boxes.h"
#include "reports/mp4_dicom.h"
#include "reports/mp4_file_builder.h"
#include "studydb/self_made_object.h"
#include "studydb/studydb_fixture.h"

namespace vrk {
namespace {

class MP4DicomTest : public test::StudyDbTest {
 protected:
  void SetUp() override {
    StudyDbTest::SetUp();
    CreateDB();
    // The counter lives outside the fixture and is moved on by the tests, so without this the UID
    // endings expected below would depend on the order in which the tests run.
    MP4InstanceCounter = 0;
    study_.PatientID = "PID7";
    study_.PatientName = "DOE^JOHN";
    study_.StudyInstanceUID = "1.2.826.0.1.3680043.2.9.1";
    study_.StudyDate = "20240105";
    study_.StudyID = "S7";
  }

  DcmObj Make(const std::vector<uint8_t>& mp4) {
    DcmObj video;
    // EXPECT, since an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(MP42DICOM(mp4, study_, video));
    return video;
  }

  DCMStudy study_;
};

std::string LastComponent(const std::string& uid) { return uid.substr(uid.rfind('.') + 1); }

TEST_F(MP4DicomTest, TheObjectCarriesTheStudyAndTheAttributesOfAVideo) {
  // A duration of 2000 at a scale of 1000 is 2 seconds, so 50 frames are 25 a second and last 40
  // ms each, the value expected at (0018,1063).
  const DcmObj video = Make(test::MovieFile(320, 240, 50, 1000, 2000));
  EXPECT_EQ(video.transferSyntax, "1.2.840.10008.1.2.4.102");
  EXPECT_TRUE(video.explicitVR);
  const struct {
    uint16_t group, element;
    const char* value;
  } expected[] = {
      {0x0008, 0x0008, "DERIVED\\SECONDARY"}, {0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.77.1.1.1"},
      {0x0008, 0x0020, "20240105"},         {0x0008, 0x0060, "AU"},
      {0x0008, 0x0064, "WSD"},              {0x0008, 0x103E, "AUDIO-REPORT"},
      {0x0010, 0x0010, "DOE^JOHN"},         {0x0010, 0x0020, "PID7"},
      {0x0020, 0x000D, "1.2.826.0.1.3680043.2.9.1"}, {0x0020, 0x0010, "S7"},
      {0x0028, 0x0004, "YBR_PARTIAL_420"},  {0x0028, 0x0008, "50"},
      {0x0018, 0x1063, "40"},               {0x0028, 0x2110, "01"},
  };
  for (const auto& e : expected) EXPECT_EQ(video.GetString(e.group, e.element), e.value) << Hex4(e.element);
  // DICOM names the rows first: (0028,0010) is the height and (0028,0011) the width.
  EXPECT_EQ(video.GetUS(0x0028, 0x0010), 240);
  EXPECT_EQ(video.GetUS(0x0028, 0x0011), 320);
  EXPECT_EQ(video.GetUS(0x0028, 0x0002), 3);
  EXPECT_EQ(video.GetUS(0x0028, 0x0100), 8);
  // These elements have to be there, whatever their value.
  for (auto [group, element] : {std::pair<uint16_t, uint16_t>{0x0008, 0x0070}, {0x0020, 0x0011},
                                {0x0020, 0x0013}, {0x0040, 0x0555}})
    EXPECT_NE(video.FindTag(group, element), nullptr) << Hex4(element);
  // Top-level elements stand in ascending tag order up to the pixel data.
  const size_t pixelData = video.FindIndex(0x7FE0, 0x0010);
  ASSERT_NE(pixelData, DcmObj::kNotFound);
  // Strictly ascending order also rules out the same tag twice.
  for (size_t i = 1; i < pixelData; ++i) {
    const DcmTag& a = video.At(i - 1);
    const DcmTag& b = video.At(i);
    EXPECT_LT((uint32_t{a.group} << 16) | a.element, (uint32_t{b.group} << 16) | b.element) << video.Key(i);
  }
}

TEST_F(MP4DicomTest, TheMP4IsOneFragmentPaddedToEvenLength) {
  for (size_t size : {size_t{1000}, size_t{1001}}) {
    std::vector<uint8_t> mp4(size);
    // The pattern steps by 7, so shifted or swapped bytes would show. It is no MP4 structure
    // either: the bytes are wrapped even when no picture track can be read.
    for (size_t i = 0; i < size; ++i) mp4[i] = static_cast<uint8_t>(i * 7 + 1);
    const DcmObj video = Make(mp4);
    const size_t at = video.FindIndex(0x7FE0, 0x0010);
    // Four entries close the object: the pixel data of undefined length, an empty first item, the
    // one fragment and the delimiter. A file of 1001 bytes gives a fragment of 1002 with a zero at
    // its end.
    ASSERT_EQ(video.Count(), at + 4);
    EXPECT_TRUE(video.At(at).IsUndefinedLength());
    EXPECT_EQ(video.At(at).vr, "OB");
    EXPECT_TRUE(video.At(at + 1).Is(0xFFFE, 0xE000));
    EXPECT_EQ(video.At(at + 1).length, 0u);
    const DcmTag& fragment = video.At(at + 2);
    EXPECT_EQ(fragment.length, size + size % 2);
    EXPECT_TRUE(std::equal(mp4.begin(), mp4.end(), fragment.data.begin()));
    if (size % 2 != 0) {
      EXPECT_EQ(fragment.data.back(), 0);
    }
    EXPECT_TRUE(video.At(at + 3).Is(0xFFFE, 0xE0DD));
  }
}

TEST_F(MP4DicomTest, SOPInstanceUIDsEndInTheCounterAndShareTheDaysSeries) {
  std::vector<std::string> endings;
  std::string series;
  for (int i = 0; i < 10; ++i) {
    const DcmObj video = Make(std::vector<uint8_t>(10, 1));
    endings.push_back(LastComponent(video.GetString(0x0008, 0x0018)));
    if (i == 0) series = video.GetString(0x0020, 0x000E);
    EXPECT_EQ(video.GetString(0x0020, 0x000E), series);
  }
  // The ending runs from 10 to 18 and then starts over, so the tenth object gets 10 again. None of
  // these objects was stored, so no UID is taken yet.
  EXPECT_EQ(endings, (std::vector<std::string>{"10", "11", "12", "13", "14", "15", "16", "17", "18", "10"}));
  EXPECT_EQ(LastComponent(series), "200");
}

TEST_F(MP4DicomTest, AStoredObjectsUIDIsNeverGivenAgain) {
  DcmObj first = Make(std::vector<uint8_t>(10, 1));
  ASSERT_TRUE(StoreSelfMadeObject(first, "VRK", SelfMadeWrite::NewObject));
  // With the counter back at 0, the stored object is what has to keep the second UID from
  // repeating the first.
  MP4InstanceCounter = 0;  // as after a restart
  const DcmObj second = Make(std::vector<uint8_t>(10, 2));
  EXPECT_NE(second.GetString(0x0008, 0x0018), first.GetString(0x0008, 0x0018));
  EXPECT_TRUE(IsValidUID(second.GetString(0x0008, 0x0018)));
  // The series of the day is the same voice series of the same study: it is joined.
  EXPECT_EQ(second.GetString(0x0020, 0x000E), first.GetString(0x0020, 0x000E));
}

TEST_F(MP4DicomTest, AnEmptyFileGivesNoObject) {
  DcmObj video;
  EXPECT_FALSE(MP42DICOM({}, study_, video));
  EXPECT_FALSE(LinesContaining("ERROR, MP42DICOM, image size is zero").empty());
}

TEST_F(MP4DicomTest, ASoundOnlyFileHasNoPictureToDescribe) {
  // The 9 samples belong to the sound and must not be reported as frames.
  const test::Boxes sound = test::Join({test::Box("ftyp", {}), test::Box("moov", test::Track("soun", 0, 0, 9, 8000, 8000))});
  const DcmObj video = Make(sound);
  EXPECT_EQ(video.GetUS(0x0028, 0x0010), 0);
  EXPECT_EQ(video.GetString(0x0028, 0x0008), "0");
  EXPECT_EQ(video.FindTag(0x0028, 0x0009), nullptr);
}

TEST(MP4BoxesTest, ThePictureTrackIsReadWithinItsBoxes) {
  // The sound track that MovieFile puts first has 50 samples and lasts 88200 / 44100 = 2 seconds,
  // so values read from the wrong track would not match.
  const MP4VideoTrack track = ReadMP4VideoTrack(test::MovieFile(1280, 720, 25, 600, 600));
  EXPECT_TRUE(track.found);
  EXPECT_EQ(track.width, 1280);
  EXPECT_EQ(track.height, 720);
  EXPECT_EQ(track.frames, 25u);
  EXPECT_DOUBLE_EQ(track.seconds, 1.0);
}

TEST(MP4BoxesTest, BoxesThatLieAboutTheirSizeFindNothing) {
  const test::Boxes good = test::MovieFile(64, 48, 3, 10, 30);
  const size_t movieEnd = good.size() - (8 + 64);  // the media data box closes the file
  std::vector<test::Boxes> hostile;
  // The cuts at 0, 7, 14 and so on end at least one byte before the movie box does.
  for (size_t cut = 0; cut < movieEnd; cut += 7) hostile.emplace_back(good.begin(), good.begin() + cut);
  test::Boxes huge = good;
  // Sizes are stored high byte first, so this box now claims 0xFFFF, or 65535, bytes.
  huge[3] = 0xFF, huge[2] = 0xFF;  // the first box claims more than the file
  hostile.push_back(huge);
  test::Boxes wide = test::Box("moov", {});
  wide[3] = 1;  // a 64-bit size with no room for it
  hostile.push_back(wide);
  // A size of 0 lets a box run to the end of the file. The track inside is empty and has nothing
  // that marks it as a picture.
  test::Boxes zero = test::Join({{0, 0, 0, 0, 'm', 'o', 'o', 'v'}, test::Box("trak", {})});
  hostile.push_back(zero);
  for (const auto& file : hostile) EXPECT_FALSE(ReadMP4VideoTrack(file).found) << file.size();
  // Cut inside the media data only: the movie's boxes are whole.
  EXPECT_TRUE(ReadMP4VideoTrack(test::Boxes(good.begin(), good.begin() + movieEnd + 20)).found);
}

}  // namespace
}  // namespace vrk

// Sending local series and studies to a node that answers each object with a chosen
// status, in process: what counts as stored, what a send reports, and what stops it.
#include "workstation/study_sender.h"

#include <filesystem>
#include <fstream>

#include "local_archive_fixture.h"

namespace vrk::test {
namespace {

class StudySenderTest : public LocalArchiveTest {
 protected:
  SendTarget To(const StorageReceiver& receiver) const {
    return {"VRK", "RECEIVER", "127.0.0.1", receiver.Port()};
  }
};

// Warnings mean the object was stored; a failure status means it was not.
TEST_F(StudySenderTest, AnsweredStatusDecidesWhatCountsAsStored) {
  Store(SeriesOf(1, 1, 3));
  struct Case {
    uint16_t status;
    int32_t stored;
    const char* report;
  } cases[] = {
      {0x0000, 3, "DOE^JOHN, sent correctly"},
      {0xB000, 3, "DOE^JOHN, sent correctly"},
      {0xB007, 3, "DOE^JOHN, sent correctly"},
      {0xA700, 0, "ERROR, couldn't send DOE^JOHN: 0 of 3 objects stored"},
      {0xC000, 0, "ERROR, couldn't send DOE^JOHN: 0 of 3 objects stored"},
  };
  for (const Case& c : cases) {
    StorageReceiver receiver(c.status);
    auto study = LoadStudy(Object(1, 1, 1).study);
    ASSERT_EQ(study->Series.size(), 1u);
    const SendOutcome outcome = vrk::Send(*study->Series[0], To(receiver));
    EXPECT_EQ(outcome.total, 3) << std::hex << c.status;
    EXPECT_EQ(outcome.stored, c.stored) << std::hex << c.status;
    EXPECT_EQ(receiver.Received().size(), 3u) << std::hex << c.status;
    EXPECT_EQ(SendReport("DOE^JOHN", outcome), c.report);
  }
}

TEST_F(StudySenderTest, StudySendsEachSeriesOnAnAssociationOfItsOwn) {
  Store(SeriesOf(2, 1, 2));
  Store(SeriesOf(2, 2, 3));
  StorageReceiver receiver;
  auto study = LoadStudy(Object(2, 1, 1).study);
  const SendOutcome outcome = vrk::Send(*study, To(receiver));
  EXPECT_TRUE(outcome.Complete());
  EXPECT_EQ(outcome.total, 5);
  EXPECT_EQ(receiver.associations, 2);
  EXPECT_EQ(receiver.Received().size(), 5u);
}

// The first file tells what to propose: without it nothing goes; a later unreadable
// file fails alone and the send says how many arrived.
TEST_F(StudySenderTest, UnreadableFilesFailAndAreCounted) {
  Store(SeriesOf(3, 1, 3));
  for (size_t broken : {size_t{0}, size_t{1}}) {
    auto study = LoadStudy(Object(3, 1, 1).study);
    DCMSeries& series = *study->Series[0];
    const std::string saved = series.Images[broken]->fileName + ".kept";
    std::filesystem::copy_file(series.Images[broken]->fileName, saved);
    std::ofstream(series.Images[broken]->fileName, std::ios::trunc) << "not a DICOM file";
    StorageReceiver receiver;
    const SendOutcome outcome = vrk::Send(series, To(receiver));
    EXPECT_EQ(outcome.total, 3);
    EXPECT_EQ(outcome.stored, broken == 0 ? 0 : 2);
    EXPECT_EQ(receiver.Received().size(), broken == 0 ? 0u : 2u);
    EXPECT_FALSE(outcome.Complete());
    std::filesystem::rename(saved, series.Images[broken]->fileName);
  }
  EXPECT_FALSE(LinesContaining("ERROR, DCMSeries::Send, reading file: ").empty());
}

TEST_F(StudySenderTest, SeriesWithoutImagesIsNeverComplete) {
  DCMSeries empty;
  StorageReceiver receiver;
  const SendOutcome outcome = vrk::Send(empty, To(receiver));
  EXPECT_EQ(outcome.total, 0);
  EXPECT_FALSE(outcome.Complete());
  EXPECT_EQ(receiver.associations, 0);
  EXPECT_EQ(SendReport("X", outcome), "ERROR, couldn't send X: 0 of 0 objects stored");
}

// The pacer runs after each object; when it says stop, the rest of the study is
// counted and not sent.
TEST_F(StudySenderTest, PacerStopsTheSend) {
  Store(SeriesOf(4, 1, 3));
  Store(SeriesOf(4, 2, 2));
  StorageReceiver receiver;
  auto study = LoadStudy(Object(4, 1, 1).study);
  int calls = 0;
  const SendOutcome outcome = vrk::Send(*study, To(receiver), [&] { return ++calls < 2; });
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(outcome.total, 5);
  EXPECT_EQ(outcome.stored, 2);
  EXPECT_EQ(receiver.Received().size(), 2u);
}

TEST_F(StudySenderTest, NodeThatIsNotThereStoresNothing) {
  Store(SeriesOf(5, 1, 2));
  auto study = LoadStudy(Object(5, 1, 1).study);
  const SendOutcome outcome = vrk::Send(*study, {"VRK", "NOBODY", "127.0.0.1", FreeLoopbackPort()});
  EXPECT_EQ(outcome.stored, 0);
  EXPECT_EQ(outcome.total, 2);
  EXPECT_FALSE(LinesContaining("ERROR, DCMSeries::Send, STORE SCU Association Failed! AET: NOBODY").empty());
  EXPECT_FALSE(LinesContaining("ERROR, DCMStudy::Send, sending Series: ").empty());
}

}  // namespace
}  // namespace vrk::test

// The query and retrieve providers through our own service user, and the background
// retrieval of MoveThread.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixture.h"
#include "net/move_thread.h"
#include "net/providers.h"
#include "net/remotes_file.h"

namespace vrk {
namespace {

using test::ArchiveNodeTest;
using test::MakeImage;
using test::ObjectSpec;

// Each test plays the remote node: Find and Move open an association to the fixture's listener at
// port_, and the answers are checked against what StoreStudies put into the archive. The retrieval
// tests also need a remotes file, because a C-MOVE request names its destination by title alone
// and the node takes the address and port from that file.
class ProvidersTest : public ArchiveNodeTest {
 protected:
  // Two studies: study 1 with series 1 (3 objects) and 2 (2 objects), study 2 with one
  // series of one object.
  void StoreStudies() {
    // The numbers given to Object are study, series and object, so a test that repeats them gets
    // the same UIDs for its queries and expectations.
    std::vector<DcmObj> objects;
    for (int o = 1; o <= 3; ++o) objects.push_back(MakeImage(Object(1, 1, o)));
    for (int o = 1; o <= 2; ++o) objects.push_back(MakeImage(Object(1, 2, o)));
    // The second study gets another patient name so that a query by name can tell the two studies
    // apart.
    ObjectSpec other = Object(2, 1, 1);
    other.patientName = "ROE^JANE";
    objects.push_back(MakeImage(other));
    // ASSERT_EQ returns from this helper only: a refused store marks the test as failed, but the
    // calling test body runs on.
    for (int status : Send(objects)) ASSERT_EQ(status, 0);
  }

  // The list goes in holding the query record and comes back holding the matches, so its size is
  // the number of matches. It is empty both for no match and for a failed query; only result tells
  // the two apart.
  QueryList Find(const std::string& level, const QueryRecord& record, bool* result = nullptr) {
    QueryList list{record};
    const bool found = FindSCU("SCU", "VRK", "127.0.0.1", port_, level, list, 20, "", "", 0);
    if (result) *result = found;
    return list;
  }

  // A C-MOVE on an association of its own: the status of each response, and the
  // counts of the last one.
  struct MoveResult {
    // statuses and remaining grow together, one entry for each response read, so equal indexes
    // belong to the same response. Both stay empty when the association cannot be opened or the
    // request cannot be written.
    std::vector<int> statuses;
    std::vector<int> remaining;
    SubOperations last;
  };
  MoveResult Move(const std::string& level, const QueryRecord& record, const std::string& destination) {
    MoveResult result;
    PDU_Service pdu;
    if (!OpenAssociationImplicit(&pdu, "SCU", "VRK", "127.0.0.1", port_, kStudyRootMoveUID, 30)) return result;
    QueryList list{record};
    if (!WriteMoveRQ(&pdu, list, kStudyRootMoveUID, level, destination)) return result;
    // Starting from the pending status 0xFF00 makes the loop read at least one response; any other
    // value ends it and is kept as the last entry.
    int status = 0xFF00;
    while (status == 0xFF00) {
      int remaining = 0;
      status = ReadMoveRSP(&pdu, remaining, &result.last);
      result.statuses.push_back(status);
      result.remaining.push_back(remaining);
    }
    pdu.Close();
    return result;
  }

  // Without a UID the key is left empty and matches every study, which is how Find("STUDY",
  // Study()) comes to list both.
  static StudyInfo Study(const std::string& uid = "") {
    StudyInfo study;
    study.StudyInstanceUID = uid;
    return study;
  }
  // The study is always named, while an empty series UID asks for all series of that study.
  static SeriesInfo Series(const std::string& study, const std::string& series = "") {
    SeriesInfo record;
    record.StudyInstanceUID = study;
    record.SeriesInstanceUID = series;
    return record;
  }
};

// Going down the levels, each query names the UIDs of the levels above and leaves its own UID
// empty. The counts follow from StoreStudies: two series in study 1, and three objects in its
// series 1.
TEST_F(ProvidersTest, FindAnswersEachLevelFromTheDatabase) {
  StoreStudies();
  bool found = false;
  StudyInfo byName;
  byName.PatientName = "DOE*";
  QueryList studies = Find("STUDY", byName, &found);
  EXPECT_TRUE(found);
  ASSERT_EQ(studies.size(), 1u);
  EXPECT_EQ(std::get<StudyInfo>(studies[0]).StudyInstanceUID, Object(1, 1, 1).study);
  EXPECT_EQ(Find("STUDY", Study()).size(), 2u);
  EXPECT_EQ(Find("SERIES", Series(Object(1, 1, 1).study)).size(), 2u);
  ImageInfo image;
  image.StudyInstanceUID = Object(1, 1, 1).study;
  image.SeriesInstanceUID = Object(1, 1, 1).series;
  QueryList images = Find("IMAGE", image, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(images.size(), 3u);
  StudyInfo none;
  none.PatientName = "NOBODY";
  // No match is still a success: the list is empty but found is true, unlike a query that could
  // not run.
  EXPECT_TRUE(Find("STUDY", none, &found).empty());
  EXPECT_TRUE(found);
}

// A query that is refused is answered, and the next query on the same association is
// served.
TEST_F(ProvidersTest, RefusedQueriesAreAnsweredAndTheAssociationGoesOn) {
  StoreStudies();
  PDU_Service pdu;
  ASSERT_TRUE(OpenAssociationImplicit(&pdu, "SCU", "VRK", "127.0.0.1", port_, kStudyRootFindUID, 10));
  DcmObj identifier;
  // Levels are matched with regard to case: "study" is an unknown level and gets 0xC000, whereas
  // an identifier without a level gets 0xA900.
  identifier.SetTag(0x0008, 0x0052, "study");
  identifier.SetTag(0x0010, 0x0010, "");
  ASSERT_TRUE(CFind::WriteRQ(&pdu, &identifier, kStudyRootFindUID));
  DcmObj response;
  EXPECT_EQ(CFind::ReadRSP(&pdu, &response), 0xC000);
  DcmObj noLevel;
  noLevel.SetTag(0x0010, 0x0010, "");
  ASSERT_TRUE(CFind::WriteRQ(&pdu, &noLevel, kStudyRootFindUID));
  EXPECT_EQ(CFind::ReadRSP(&pdu, &response), 0xA900);
  // The list starts with the query itself and ends with two records, the two studies, so the query
  // is not left among the matches.
  QueryList list{Study()};
  ASSERT_TRUE(WriteFindRQ(&pdu, list, kStudyRootFindUID, "STUDY"));
  int status = kFindPending;
  while (status == kFindPending) status = ReadFindRSP(&pdu, list, "STUDY");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(list.size(), 2u);
  pdu.Close();
  // The log is searched only after the listener has been told to stop, so that the serving side
  // has had its chance to write its lines.
  listener_->Stop(std::chrono::seconds(5));
  EXPECT_FALSE(LinesContaining("ERROR, QueryLevel not known: study").empty());
  EXPECT_FALSE(LinesContaining("ERROR, QueryLevel length=0").empty());
  EXPECT_TRUE(LinesContaining("Find RQ: Failed!").empty());
}

// A worklist query arrives on a context accepted for its class: it is refused with an
// answer, not by ending the association.
TEST_F(ProvidersTest, AQueryOfAnotherModelIsRefusedWithAnAnswer) {
  constexpr const char* kWorklist = "1.2.840.10008.5.1.4.31";
  PDU_Service pdu;
  ASSERT_TRUE(OpenAssociationImplicit(&pdu, "SCU", "VRK", "127.0.0.1", port_, kWorklist, 10));
  DcmObj identifier;
  identifier.SetTag(0x0010, 0x0010, "");
  // The second round can only be answered if the first refusal left the association open. Together
  // the rounds account for the two log lines counted below.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(CFind::WriteRQ(&pdu, &identifier, kWorklist));
    DcmObj response;
    EXPECT_EQ(CFind::ReadRSP(&pdu, &response), 0x0122) << round;
  }
  pdu.Close();
  listener_->Stop(std::chrono::seconds(5));
  EXPECT_EQ(LinesContaining("ERROR, Find RQ: no Study Root query, Abstract Syntax: 1.2.840.10008.5.1.4.31, from SCU, "
                            "Socket: ").size(),
            2u);
}

// A query that cannot run is a failure, never "no match".
TEST_F(ProvidersTest, AFindThatCannotRunAnswersAFailure) {
  StoreStudies();
  StudyInfo badRange;
  // A date that cannot be read as a date or range makes the query fail with 0xA900 instead of
  // matching nothing.
  badRange.StudyDate = "yesterday";
  // Starting from true, the false expected below must have been written by Find.
  bool found = true;
  EXPECT_TRUE(Find("STUDY", badRange, &found).empty());
  EXPECT_FALSE(found);
  EXPECT_FALSE(LinesContaining("WARNING, FindSCU, status=0xA900").empty());
  // On POSIX systems an open file stays usable after a rename, so the database has to be let go
  // first. The next query then meets a missing file and answers 0xA700.
  ReleaseStudyDatabase();
  std::filesystem::rename(DatabasePath(), DatabasePath() + ".away");
  EXPECT_TRUE(Find("STUDY", Study(), &found).empty());
  EXPECT_FALSE(found);
  EXPECT_FALSE(LinesContaining("WARNING, FindSCU, status=0xA700").empty());
  // The database goes back to its own path so that the archive is complete again when the fixture
  // is taken down.
  std::filesystem::rename(DatabasePath() + ".away", DatabasePath());
}

// Three objects give three pending responses and a final one. The remaining count is taken after
// each sub-operation, so the first response already says 2 and the third says 0.
TEST_F(ProvidersTest, ASeriesIsMovedWithItsCountsAndEveryObjectArrives) {
  StoreStudies();
  test::StorageReceiver destination;
  // A row of the remotes file is title, address and port, separated by bars. The receiver's port
  // is known only at run time, so the file is written after the receiver exists.
  WriteRemotes("STORE|127.0.0.1|" + destination.Port() + "\n");
  const MoveResult result = Move("SERIES", Series(Object(1, 1, 1).study, Object(1, 1, 1).series), "STORE");
  EXPECT_EQ(result.statuses, (std::vector<int>{0xFF00, 0xFF00, 0xFF00, 0}));
  EXPECT_EQ(result.remaining, (std::vector<int>{2, 1, 0, 0}));
  EXPECT_EQ(result.last.completed, 3);
  EXPECT_EQ(result.last.failed, 0);
  ASSERT_EQ(destination.Received().size(), 3u);
  for (int o = 1; o <= 3; ++o) {
    // The image is built again from its spec, so the received samples are compared with the
    // generated ones and not with the archive's own copy.
    DcmObj original = MakeImage(Object(1, 1, o));
    EXPECT_EQ(destination.Pixels(Object(1, 1, o).sop), test::NativePixels(original));
  }
}

// A series held in several transfer syntaxes (kept as received) goes out whole, each
// object in the syntax it is held in, with its samples.
TEST_F(ProvidersTest, ASeriesHeldInSeveralSyntaxesIsMovedWhole) {
  // This has to come before the objects are sent, since it decides how the archive stores them; if
  // they were all converted to one syntax on arrival, the move would have nothing mixed to send.
  SetCompression(0);
  // Explicit VR little endian, JPEG Lossless, JPEG 2000 lossless and implicit VR little endian, in
  // that order. Object o uses entry o - 1, both when it is converted and when it is checked.
  const char* syntaxes[] = {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.90",
                            "1.2.840.10008.1.2"};
  std::vector<DcmObj> objects;
  for (int o = 1; o <= 4; ++o) {
    objects.push_back(MakeImage(Object(5, 1, o)));
    ASSERT_TRUE(objects.back().ConvertTransferSyntax(syntaxes[o - 1]));
  }
  for (int status : Send(objects)) ASSERT_EQ(status, 0);
  test::StorageReceiver destination;
  WriteRemotes("STORE|127.0.0.1|" + destination.Port() + "\n");
  const MoveResult result = Move("SERIES", Series(Object(5, 1, 1).study, Object(5, 1, 1).series), "STORE");
  EXPECT_EQ(result.statuses.back(), 0);
  EXPECT_EQ(result.last.completed, 4);
  EXPECT_EQ(result.last.failed, 0);
  for (int o = 1; o <= 4; ++o) {
    const std::string sop = Object(5, 1, o).sop;
    EXPECT_EQ(destination.Syntax(sop), syntaxes[o - 1]);
    DcmObj original = MakeImage(Object(5, 1, o));
    EXPECT_EQ(destination.Pixels(sop), test::NativePixels(original)) << syntaxes[o - 1];
  }
  // One association for the whole series means that it was opened with contexts for all four
  // syntaxes.
  EXPECT_EQ(destination.associations, 1);
}

TEST_F(ProvidersTest, AStudyIsMovedWholeOneSubAssociationPerSeries) {
  StoreStudies();
  test::StorageReceiver destination;
  // Both rows with port 1 lead to no receiver, so the move succeeds only through the last row: the
  // one with spaces around STORE must not be used. The spaces after STORE in the request and the
  // carriage return after the port must do no harm.
  WriteRemotes("OTHER|127.0.0.1|1\n  STORE  |127.0.0.1|1\nSTORE|127.0.0.1|" + destination.Port() + "\r\n");
  const MoveResult result = Move("STUDY", Study(Object(1, 1, 1).study), "STORE  ");
  ASSERT_FALSE(result.statuses.empty());
  EXPECT_EQ(result.statuses.back(), 0);
  // Study 1 holds 3 + 2 objects, so 4 remain after the first; counting by series would give 2.
  EXPECT_EQ(result.remaining.front(), 4);  // counted over the whole study
  EXPECT_EQ(result.last.completed, 5);
  EXPECT_EQ(destination.Received().size(), 5u);
  EXPECT_EQ(destination.associations, 2);
}

// The final status separates three outcomes: 0xB000 when some objects arrived and some failed,
// 0xA702 when all of them failed, and 0xC001 as the only response when nothing matches the
// request.
TEST_F(ProvidersTest, AMissingFileOrARefusingDestinationShowsInTheFinalStatus) {
  StoreStudies();
  // Only the file goes; the database still lists the object. It is therefore counted as failed
  // instead of dropping out: 2 completed and 1 failed make the 3 of the series.
  std::filesystem::remove(StoredPath(Object(1, 1, 2)));
  test::StorageReceiver destination;
  test::StorageReceiver refusing(0xA700);
  WriteRemotes("STORE|127.0.0.1|" + destination.Port() + "\nREFUSE|127.0.0.1|" + refusing.Port() + "\n");
  MoveResult result = Move("SERIES", Series(Object(1, 1, 1).study, Object(1, 1, 1).series), "STORE");
  EXPECT_EQ(result.statuses.back(), 0xB000);
  EXPECT_EQ(result.last.completed, 2);
  EXPECT_EQ(result.last.failed, 1);
  result = Move("SERIES", Series(Object(1, 1, 1).study, Object(1, 2, 1).series), "REFUSE");
  EXPECT_EQ(result.statuses.back(), 0xA702);
  EXPECT_EQ(result.last.failed, 2);
  result = Move("STUDY", Study("1.2.3.4.5.404"), "STORE");
  EXPECT_EQ(result.statuses, std::vector<int>{0xC001});
}

// Each refusal is a final response on an association that goes on: the requests are
// sent one after another on one association, and the last one is carried out.
TEST_F(ProvidersTest, UnknownDestinationsAndBadIdentifiersAreRefusedAndTheAssociationGoesOn) {
  StoreStudies();
  test::StorageReceiver destination;
  WriteRemotes("STORE|127.0.0.1|" + destination.Port() + "\n");
  const std::string study = Object(1, 1, 1).study;
  const std::string series = Object(1, 1, 1).series;
  // An empty field stands for a key that is left out of the identifier, not for one sent without a
  // value.
  struct Case {
    std::string level, study, series, sop, destination;
    std::vector<int> statuses;
  } cases[] = {
      {"STUDY", study, "", "", "NOSUCH", {0xA801}},
      {"SERIES", "", "", "", "STORE", {0xA900}},
      // A SOP Instance UID that would name a path outside the series is no UID.
      {"IMAGE", study, series, "../../../../etc/passwd", "STORE", {0xA900}},
      {"PATIENT", study, "", "", "STORE", {0xC000}},
      {"", study, "", "", "STORE", {0xA900}},  // no Query/Retrieve Level
      {"SERIES", study, Object(1, 2, 1).series, "", "STORE", {0xFF00, 0xFF00, 0}},
  };
  // The Move helper opens an association for each request, so the requests are written by hand
  // here to share one.
  PDU_Service pdu;
  ASSERT_TRUE(OpenAssociationImplicit(&pdu, "SCU", "VRK", "127.0.0.1", port_, kStudyRootMoveUID, 30));
  for (const Case& c : cases) {
    DcmObj identifier;
    const auto key = [&](uint16_t group, uint16_t element, const std::string& value) {
      if (!value.empty()) identifier.SetTag(group, element, value);
    };
    key(0x0008, 0x0018, c.sop);
    key(0x0008, 0x0052, c.level);
    key(0x0020, 0x000D, c.study);
    key(0x0020, 0x000E, c.series);
    ASSERT_TRUE(CMove::WriteRQ(&pdu, &identifier, kStudyRootMoveUID, c.destination)) << c.level;
    std::vector<int> statuses;
    for (int status = 0xFF00; status == 0xFF00;) {
      int remaining = 0;
      status = ReadMoveRSP(&pdu, remaining);
      statuses.push_back(status);
    }
    EXPECT_EQ(statuses, c.statuses) << c.level << " " << c.destination;
  }
  pdu.Close();
  // Only the last case moves anything, the two objects of series 2; a refused request that still
  // sent an object would raise this count.
  EXPECT_EQ(destination.Received().size(), 2u);
  listener_->Stop(std::chrono::seconds(5));
  EXPECT_FALSE(LinesContaining("ERROR, CMOVESCP, couldn't match any AET with: NOSUCH").empty());
  EXPECT_FALSE(LinesContaining("ERROR, CMOVESCP, QueryLevel length is = 0").empty());
  EXPECT_TRUE(LinesContaining("Move RQ: Failed!").empty());
}

// A table beyond the bound of its one reader is not read: none of its nodes is found.
TEST_F(ProvidersTest, AServerTableBeyondItsBoundIsNotRead) {
  StoreStudies();
  std::string lines;
  // These rows fill the table to its bound, and STORE comes as one row too many. Although it
  // stands in the file, the request is answered with 0xA801, just as for an unknown destination.
  for (size_t i = 0; i < kMaxServerRows; ++i) lines += "N" + std::to_string(i) + "|127.0.0.1|104\n";
  WriteRemotes(lines + "STORE|127.0.0.1|104\n");
  EXPECT_EQ(Move("STUDY", Study(Object(1, 1, 1).study), "STORE").statuses, std::vector<int>{0xA801});
  EXPECT_FALSE(
      LinesContaining("ERROR, CMOVESCP, file " + ProgramFolder() + "remotes.txt is not read: more than 4096 servers")
          .empty());
}

TEST_F(ProvidersTest, ImagesAreMovedByTheirUIDs) {
  StoreStudies();
  test::StorageReceiver destination;
  WriteRemotes("STORE|127.0.0.1|" + destination.Port() + "\n");
  ImageInfo images;
  images.StudyInstanceUID = Object(1, 1, 1).study;
  images.SeriesInstanceUID = Object(1, 1, 1).series;
  // A backslash separates the values of one DICOM element, so a single request asks for objects 1
  // and 3, and object 2 must stay behind.
  images.SOPInstanceUID = Object(1, 1, 1).sop + "\\" + Object(1, 1, 3).sop;
  const MoveResult result = Move("IMAGE", images, "STORE");
  EXPECT_EQ(result.statuses.back(), 0);
  EXPECT_EQ(result.last.completed, 2);
  EXPECT_EQ(destination.Received().size(), 2u);
}

// MoveThread retrieves a study from a node that stores it into our own listener.
TEST_F(ProvidersTest, MoveThreadRetrievesIntoTheListener) {
  StoreStudies();
  // The node plays both parts: it serves the move and, under the title VRK, is also the
  // destination, so the objects come back to its own listener.
  WriteRemotes("VRK|127.0.0.1|" + port_ + "\n");
  // StoreStudies has already passed objects through the same listener; clearing them makes the 5
  // below count the retrieval alone.
  ReceivedObjects().Clear();
  const MoveThread thread("VRK", "", Object(1, 1, 1).study, "VRK", port_, "127.0.0.1");
  PDU_Service pdu;
  EXPECT_TRUE(MoveStudy(thread, &pdu));
  EXPECT_EQ(ReceivedObjects().Count(), 5u);
  const MoveThread unknown("VRK", "", "1.2.3.4.5.404", "VRK", port_, "127.0.0.1");
  PDU_Service other;
  EXPECT_FALSE(MoveStudy(unknown, &other));
  EXPECT_FALSE(LinesContaining("ERROR, MoveStudy, Failed ReadMoveRSP for StudyUID=1.2.3.4.5.404").empty());
}

TEST_F(ProvidersTest, BackgroundRetrievalsAreStoppedWithinTheBound) {
  StoreStudies();
  // A node that accepts the association and never answers.
  auto silent = test::LoopbackListener();
  std::vector<std::unique_ptr<Socket>> accepted;
  // Nothing calls Accept on this listener, but the kernel completes the TCP connection from its
  // backlog. The retrieval thus gets connected and then waits for an answer that does not come.
  ASSERT_TRUE(MoveThread::Start(MoveThread("SILENT", "", "1.2.3", "VRK", std::to_string(silent->LocalPort()), "127.0.0.1")));
  // The retrieval runs in the background and may not be counted yet when Start returns. The loop
  // gives it up to 100 x 10 ms, so that StopAll has a running retrieval to end.
  for (int i = 0; i < 100 && MoveThread::Retrieving() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(MoveThread::StopAll(std::chrono::seconds(3)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(MoveThread::Retrieving(), 0);
  // StopAll also bars later starts; otherwise a retrieval could begin that no stop would reach.
  EXPECT_FALSE(MoveThread::Start(MoveThread("SILENT", "", "1.2.3", "VRK", "1", "127.0.0.1")));
}

}  // namespace
}  // namespace vrk

// The listener and its workers: verification, storage with its statuses, what a
// refused or hostile object leaves behind, floods, malformed PDUs and shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "archive_fixture.h"
#include "net/child_thread.h"
#include "net/command_set.h"
#include "net/unique_counter.h"
#include "studydb/store_pipeline.h"

namespace vrk {
namespace {

using test::ArchiveNodeTest;
using test::MakeImage;
using test::ObjectSpec;

TEST_F(ArchiveNodeTest, EchoIsAnsweredAndLogged) {
  LogLevel = 1;
  EXPECT_TRUE(EchoSCU("SCU", "VRK", "127.0.0.1", port_, 10, false));
  listener_->Stop(std::chrono::seconds(5));
  EXPECT_FALSE(LinesContaining("INFO, Echo RSP: Ok!, Socket: ").empty());
  EXPECT_TRUE(LinesContaining("Received").empty());
  EXPECT_EQ(ConnectedClients(), 0);
}

TEST_F(ArchiveNodeTest, EchoToAClosedPortFails) {
  std::string closed;
  {
    auto probe = test::LoopbackListener();  // a port nothing listens on once it is closed
    closed = std::to_string(probe->LocalPort());
  }
  EXPECT_FALSE(EchoSCU("SCU", "VRK", "127.0.0.1", closed, 10, false));
  EXPECT_FALSE(LinesContaining("ERROR, EchoSCU, OpenAssoc failed").empty());
}

TEST_F(ArchiveNodeTest, AStoredObjectHasItsFileItsRowsAndItsQueueLine) {
  LogLevel = 1;
  const ObjectSpec spec = Object(1, 1, 1);
  ASSERT_EQ(SendOne(MakeImage(spec)), 0);
  EXPECT_TRUE(std::filesystem::exists(StoredPath(spec)));
  EXPECT_EQ(Rows("SELECT StationName FROM Study WHERE StudyInstanceUID = ?", {spec.study}),
            std::vector<std::string>{"SCU;"});
  EXPECT_EQ(Rows("SELECT SeriesPath FROM Series").size(), 1u);
  EXPECT_EQ(Count("Objects"), 1u);
  std::string line;
  ASSERT_TRUE(ReceivedObjects().TakeFirst(line));
  EXPECT_EQ(line, spec.study + ";" + spec.series + ";" + spec.sop);
  listener_->Stop(std::chrono::seconds(5));
  EXPECT_FALSE(LinesContaining("INFO, ChildThread::Execute, Received 1 images in ").empty());
  // No temporary file and no pending row stay behind.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ProgramFolder() + "imagebox"))
    EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
  EXPECT_EQ(Count("PendingStores"), 0u);
}

// Each storage setting: the stored syntax, and the same samples as were sent.
TEST_F(ArchiveNodeTest, EachStorageSettingStoresItsSyntaxLosslessly) {
  const std::pair<int, std::string> settings[] = {
      {0, "1.2.840.10008.1.2.1"}, {1, "1.2.840.10008.1.2.1"}, {2, "1.2.840.10008.1.2"},
      {3, "1.2.840.10008.1.2.4.70"}, {4, "1.2.840.10008.1.2.4.90"}};
  int object = 0;
  for (const auto& [compression, syntax] : settings) {
    SetCompression(compression);
    const ObjectSpec spec = Object(2, 1, ++object);
    DcmObj sent = MakeImage(spec, 32, 24);
    DcmObj copy = MakeImage(spec, 32, 24);
    ASSERT_EQ(SendOne(std::move(sent)), 0) << compression;
    DcmObj stored;
    ASSERT_TRUE(stored.Read(StoredPath(spec))) << compression;
    EXPECT_EQ(stored.transferSyntax, syntax) << compression;
    EXPECT_EQ(test::NativePixels(stored), test::NativePixels(copy)) << compression;
  }
}

// A refusal is an answer like any other: the objects after it on the same association
// are stored, and the association ends in a release.
TEST_F(ArchiveNodeTest, ARefusedObjectGoesUnderRejectedAndTheAssociationGoesOn) {
  LogLevel = 1;
  ObjectSpec spec = Object(3, 1, 1);
  spec.patientID = std::string(65, '7');
  std::vector<DcmObj> objects;
  objects.push_back(MakeImage(spec));
  objects.push_back(MakeImage(Object(3, 1, 2)));
  objects.push_back(MakeImage(Object(3, 1, 3)));
  EXPECT_EQ(Send(objects), (std::vector<int>{0xA704, 0, 0}));
  EXPECT_EQ(Count("Objects"), 2u);
  EXPECT_EQ(ReceivedObjects().Count(), 2u);
  EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + "rejected/" + spec.date + "/" + CRC32Key(spec.study) + "/" +
                                      CRC32Key(spec.series) + "/" + spec.sop + ".dcm"));
  EXPECT_FALSE(std::filesystem::exists(StoredPath(spec)));
  for (int object : {2, 3}) EXPECT_TRUE(std::filesystem::exists(StoredPath(Object(3, 1, object))));
  listener_->Stop(std::chrono::seconds(5));
  EXPECT_FALSE(LinesContaining("INFO, ChildThread::Execute, Received 3 images in ").empty());
  EXPECT_TRUE(LinesContaining("ERROR: Store RSP: Failed!").empty());
}

// A C-STORE of `dataSet` whose command names `sopClass` and `sopInstance`, on the
// association's current presentation context: the status of the answer, or -1.
int StoreUnder(PDU_Service& pdu, const std::string& sopClass, const std::string& sopInstance, DcmObj& dataSet) {
  CommandSet set;
  set.UI(0x0002, sopClass);
  set.US(0x0100, kCStoreRQ);
  set.US(0x0110, UniqOdd());
  set.US(0x0700, 0);
  set.US(0x0800, kDataSetPresent);
  set.UI(0x1000, sopInstance);
  DcmObj command = set.Finish();
  if (!pdu.Write(command, sopClass, 1) || !pdu.Write(dataSet, sopClass, 0)) return -1;
  return CStore::ReadRSP(&pdu);
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  return files;
}

// The answer names the command's object: a data set that is another object, or of
// another class than its command and context, is refused with 0xA900 and leaves
// nothing behind; the association goes on.
TEST_F(ArchiveNodeTest, ADataSetThatIsNotItsCommandsObjectIsRefused) {
  constexpr const char* kRTDose = "1.2.840.10008.5.1.4.1.1.481.2";
  const std::string ct = test::kCTImageStorage;
  struct Case {
    const char* what;
    std::string commandClass;
    std::string commandInstance;
    ObjectSpec object;
  } cases[] = {
      {"another instance", ct, Object(13, 1, 999).sop, Object(13, 1, 1)},
      {"another class", ct, Object(13, 1, 2).sop, Object(13, 1, 2)},
      {"not the context's class", kRTDose, Object(13, 1, 3).sop, Object(13, 1, 3)},
  };
  cases[1].object.sopClass = kRTDose;
  cases[2].object.sopClass = kRTDose;
  PDU_Service pdu;
  ASSERT_TRUE(OpenStorageAssociation(&pdu, "SCU", "VRK", "127.0.0.1", port_, {{ct, "1.2.840.10008.1.2.1"}}, 10));
  for (const Case& c : cases) {
    DcmObj ds = MakeImage(c.object);
    EXPECT_EQ(StoreUnder(pdu, c.commandClass, c.commandInstance, ds), 0xA900) << c.what;
  }
  const ObjectSpec good = Object(13, 1, 4);
  DcmObj ds = MakeImage(good);
  EXPECT_EQ(StoreUnder(pdu, ct, good.sop, ds), 0);
  pdu.Close();
  EXPECT_EQ(Rows("SELECT SOPInstanceUID FROM Objects"), std::vector<std::string>{good.sop + ";"});
  EXPECT_EQ(FilesUnder(ProgramFolder() + "imagebox"), std::vector<std::string>{good.sop + ".dcm"});
  EXPECT_TRUE(FilesUnder(ProgramFolder() + "rejected").empty());
  EXPECT_EQ(ReceivedObjects().Count(), 1u);
  EXPECT_EQ(LinesContaining("ERROR, CSTORESCP, Data Set does not match SOP Class (").size(), 3u);
  EXPECT_EQ(LinesContaining("Affected SOP Instance UID " + Object(13, 1, 999).sop + "), SOP Instance: " +
                            Object(13, 1, 999).sop + ", Calling AE: SCU")
                .size(),
            1u);
}

// Names built to leave the store: refused, and nothing appears outside the program's
// own folders.
TEST_F(ArchiveNodeTest, NamesBuiltToEscapeTheStoreAreRefused) {
  const std::string outside = folder_.path().parent_path().string();
  struct Case {
    const char* sop;
    const char* date;
  } cases[] = {{"../../../../escape1", "20240102"},
               {"1.2.3/../../../escape2", "20240102"},
               {"1.2.826.0.1.3680043.9.7.99", "../../.."},
               {"1.2.826.0.1.3680043.9.7.98", "2024/../../../x"}};
  for (const Case& c : cases) {
    ObjectSpec spec = Object(4, 1, 1);
    spec.sop = c.sop;
    spec.date = c.date;
    EXPECT_EQ(SendOne(MakeImage(spec)), 0xA704) << c.sop << " " << c.date;
  }
  EXPECT_EQ(Count("Objects"), 0u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ProgramFolder())) {
    const std::string relative = entry.path().string().substr(ProgramFolder().size());
    const std::string top = relative.substr(0, relative.find('/'));
    EXPECT_TRUE(top == "rejected" || top == "database" || top == "logs" || top == "imagebox") << relative;
    EXPECT_EQ(relative.find("escape"), std::string::npos) << relative;
  }
  EXPECT_FALSE(std::filesystem::exists(outside + "/escape1.dcm"));
}

// A refusal's lines say which object it was and who sent it, at every log level, and
// no line ends in a separator with nothing after it.
TEST_F(ArchiveNodeTest, RefusalLinesNameTheObjectAndTheCallingAETitle) {
  ObjectSpec spec = Object(15, 1, 1);
  spec.patientName = "A&B";  // a character the name rule refuses
  EXPECT_EQ(SendOne(MakeImage(spec)), 0xA704);
  listener_->Stop(std::chrono::seconds(5));
  const std::string subject = "SOP Instance: " + spec.sop + ", Calling AE: SCU";
  EXPECT_EQ(LinesContaining("ERROR, StoreExecute, Verifying DICOM Values, " + subject).size(), 1u);
  EXPECT_EQ(LinesContaining("ERROR, Status=0xA704, " + subject).size(), 1u);
  for (const std::string& line : log_.Messages()) {
    EXPECT_FALSE(line.ends_with(", ") || line.ends_with(": ")) << line;
    EXPECT_EQ(line.find("A&B"), std::string::npos) << line;  // no patient name at level 0
  }
}

// A component with a leading zero makes no UID: the object is refused and kept under
// rejected/, as for any other UID fault.
TEST_F(ArchiveNodeTest, AUIDWithALeadingZeroIsRefused) {
  ObjectSpec spec = Object(14, 1, 1);
  spec.series = spec.study + ".01";
  EXPECT_EQ(SendOne(MakeImage(spec)), 0xA704);
  EXPECT_EQ(Count("Objects"), 0u);
  EXPECT_EQ(Count("Series"), 0u);
  EXPECT_TRUE(FilesUnder(ProgramFolder() + "imagebox").empty());
  EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + "rejected/" + spec.date + "/" + CRC32Key(spec.study) + "/" +
                                      CRC32Key(spec.series) + "/" + spec.sop + ".dcm"));
}

TEST_F(ArchiveNodeTest, AFailedRegistrationLeavesNoFile) {
  const ObjectSpec first = Object(5, 1, 1);
  ASSERT_EQ(SendOne(MakeImage(first)), 0);
  // The same SOP Instance UID under another study: the rows refuse it.
  ObjectSpec second = Object(6, 1, 1);
  second.sop = first.sop;
  EXPECT_EQ(SendOne(MakeImage(second)), 0xA702);
  EXPECT_FALSE(std::filesystem::exists(StoredPath(second)));
  EXPECT_TRUE(std::filesystem::exists(StoredPath(first)));
  EXPECT_EQ(Count("Objects"), 1u);
  EXPECT_EQ(Count("PendingStores"), 0u);
}

// The same SOP Instance UID sent again in another series of its study is refused: the
// stored object stays whole where it was (its row, its file, its series), and the new
// series leaves neither a row nor a file behind.
TEST_F(ArchiveNodeTest, AStoredObjectSentAgainInAnotherSeriesIsRefused) {
  const ObjectSpec first = Object(16, 1, 1);
  ObjectSpec again = first;
  again.series = Object(16, 2, 1).series;
  again.seriesNumber = "2";
  DcmObj original = MakeImage(first);
  const std::vector<uint8_t> pixels = test::NativePixels(original);
  ASSERT_EQ(SendOne(MakeImage(first)), 0);
  DcmObj corrected = MakeImage(again, 16, 16);
  EXPECT_EQ(SendOne(std::move(corrected)), 0xA702);
  EXPECT_EQ(Rows("SELECT SeriesInstanceUID FROM Objects"), std::vector<std::string>{first.series + ";"});
  EXPECT_EQ(Rows("SELECT SeriesInstanceUID FROM Series"), std::vector<std::string>{first.series + ";"});
  EXPECT_EQ(FilesUnder(ProgramFolder() + "imagebox"), std::vector<std::string>{first.sop + ".dcm"});
  EXPECT_FALSE(std::filesystem::exists(StoredPath(again)));
  DcmObj stored;
  ASSERT_TRUE(stored.Read(StoredPath(first)));
  EXPECT_EQ(test::NativePixels(stored), pixels);
  EXPECT_EQ(Count("PendingStores"), 0u);
  EXPECT_EQ(LinesContaining("is in database with different SeriesInstanceUID: " + first.series).size(), 1u);
  EXPECT_EQ(LinesContaining("ERROR, Status=0xA702, SOP Instance: " + first.sop + ", Calling AE: SCU").size(), 1u);
}

TEST_F(ArchiveNodeTest, TheSameObjectSentAgainReplacesItsFileOnly) {
  const ObjectSpec spec = Object(7, 1, 1);
  ASSERT_EQ(SendOne(MakeImage(spec)), 0);
  ASSERT_EQ(SendOne(MakeImage(spec)), 0);
  EXPECT_EQ(Count("Objects"), 1u);
  EXPECT_TRUE(std::filesystem::exists(StoredPath(spec)));
}

TEST_F(ArchiveNodeTest, ConcurrentAssociationsLoseNothing) {
  constexpr int kSenders = 8, kObjects = 6;
  std::vector<std::future<std::vector<int>>> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.push_back(std::async(std::launch::async, [this, s] {
      std::vector<DcmObj> objects;
      // Two studies shared by all senders: their rows are made once.
      for (int o = 0; o < kObjects; ++o) objects.push_back(MakeImage(Object(10 + s % 2, s, o)));
      return Send(objects);
    }));
  for (auto& sender : senders)
    for (int status : sender.get()) EXPECT_EQ(status, 0);
  EXPECT_EQ(Count("Objects"), size_t{kSenders * kObjects});
  EXPECT_EQ(Count("Study"), 2u);
  EXPECT_EQ(Count("Series"), size_t{kSenders});
  EXPECT_EQ(ReceivedObjects().Count(), size_t{kSenders * kObjects});
}

// Connections that never send a byte, or half an association request, do not keep a
// real peer from being served.
TEST_F(ArchiveNodeTest, IdleAndHalfSentConnectionsDoNotStarveARealPeer) {
  std::vector<std::unique_ptr<Socket>> flood;
  for (int i = 0; i < 300; ++i) {
    auto socket = std::make_unique<Socket>();
    ASSERT_TRUE(socket->Open("127.0.0.1", port_));
    if (i % 3 == 0) {
      const uint8_t half[] = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01};
      socket->SendBinary(half, sizeof half);
    }
    flood.push_back(std::move(socket));
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(EchoSCU("SCU", "VRK", "127.0.0.1", port_, 10, false));
  EXPECT_EQ(SendOne(MakeImage(Object(12, 1, 1))), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Only the real peers ever had a worker.
  EXPECT_LE(listener_->Associations(), 1u);
}

// An association that sends no PDU for the idle limit is aborted and logged; one that
// keeps talking within it is not, however long it lasts.
TEST_F(ArchiveNodeTest, AnIdleAssociationIsAborted) {
  ServerThread::Limits limits;
  limits.idle = std::chrono::milliseconds(300);
  Restart(limits);
  PDU_Service talking;
  ASSERT_TRUE(OpenAssociationImplicit(&talking, "SCU", "VRK", "127.0.0.1", port_, kVerificationUID, 10));
  for (int round = 0; round < 8; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pace under test
    ASSERT_TRUE(WriteEchoRQ(&talking, kVerificationUID)) << round;
    ASSERT_TRUE(ReadEchoRSP(&talking)) << round;
  }
  talking.Close();
  PDU_Service silent;
  ASSERT_TRUE(OpenAssociationImplicit(&silent, "QUIET", "VRK", "127.0.0.1", port_, kVerificationUID, 10));
  const auto start = std::chrono::steady_clock::now();
  DcmObj answer;
  EXPECT_FALSE(silent.Read(answer));  // ends with the listener's A-ABORT
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_FALSE(LinesContaining("WARNING, PDU_Service::Read Abort-RQ").empty());
  listener_->Stop(std::chrono::seconds(5));
  EXPECT_EQ(LinesContaining("ERROR, PDU_Service::Read, no PDU from 127.0.0.1 (QUIET) for 300 ms: association aborted")
                .size(),
            1u);
  EXPECT_TRUE(LinesContaining("no PDU from 127.0.0.1 (SCU)").empty());
}

// One peer address holds at most its share of the workers; the others are refused and
// logged, and every other peer is still served.
TEST_F(ArchiveNodeTest, OnePeerHoldsAtMostItsShareOfTheWorkers) {
  ServerThread::Limits limits;
  limits.perPeer = 4;
  Restart(limits);
  std::vector<std::unique_ptr<test::RawAssociation>> flood;
  for (int i = 0; i < 6; ++i) flood.push_back(std::make_unique<test::RawAssociation>("127.0.0.2", port_));
  int accepted = 0, rejected = 0;
  for (const auto& one : flood) {
    accepted += one->Answer() == 0x02;
    rejected += one->Answer() == 0x03;
  }
  EXPECT_EQ(accepted, 4);
  EXPECT_EQ(rejected, 2);
  EXPECT_EQ(LinesContaining("WARNING, ServerThread, 127.0.0.2 holds 4 associations, as many as one peer may: a new "
                            "one is refused")
                .size(),
            2u);
  EXPECT_TRUE(EchoSCU("SCU", "VRK", "127.0.0.1", port_, 10, false));
  EXPECT_EQ(SendOne(MakeImage(Object(17, 1, 1))), 0);
  // An association of the peer that ends gives its place back.
  flood.clear();
  for (int i = 0; i < 250 && listener_->Associations() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(test::RawAssociation("127.0.0.2", port_).Answer(), 0x02);
}

// The data sets being received stay within the budget: a fragment that would pass it
// aborts its own association, the others go on, and an object larger than the budget
// is still received when it is alone.
TEST_F(ArchiveNodeTest, DataSetsBeingReceivedStayWithinTheBudget) {
  constexpr size_t kBudget = 1 << 20;
  ServerThread::Limits limits;
  limits.dataSetBudget = kBudget;
  Restart(limits);
  auto holding = test::StartEndlessStore(port_, Object(18, 1, 1).sop);
  ASSERT_TRUE(holding);
  ASSERT_TRUE(test::SendUnfinishedDataSet(*holding, 700 * 1000));
  for (int i = 0; i < 500 && listener_->DataSetBytesHeld() < 700 * 1000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(listener_->DataSetBytesHeld(), 700u * 1000);

  auto passing = test::StartEndlessStore(port_, Object(18, 1, 2).sop);
  ASSERT_TRUE(passing);
  test::SendUnfinishedDataSet(*passing, 400 * 1000);  // fails once it is aborted
  DcmObj answer;
  EXPECT_FALSE(passing->Read(answer));
  EXPECT_EQ(LinesContaining("would pass the memory budget of the data sets being received (1048576 bytes").size(),
            1u);
  EXPECT_LE(listener_->DataSetBytesHeld(), kBudget);
  EXPECT_EQ(SendOne(MakeImage(Object(18, 1, 3))), 0);  // a small one beside the holder

  holding.reset();  // its association ends, and what it held is given back
  for (int i = 0; i < 500 && listener_->DataSetBytesHeld() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(listener_->DataSetBytesHeld(), 0u);
  EXPECT_EQ(SendOne(MakeImage(Object(18, 1, 4), 1024, 1024)), 0);  // 2 MiB, alone
  EXPECT_EQ(listener_->DataSetBytesHeld(), 0u);
  EXPECT_EQ(Count("Objects"), 2u);
}

TEST_F(ArchiveNodeTest, AssociationsBeyondTheCapAreRejected) {
  ServerThread::Limits limits;
  limits.perPeer = ServerThread::kMaximumAssociations;  // all from one address here
  Restart(limits);
  std::vector<std::unique_ptr<PDU_Service>> open;
  for (size_t i = 0; i < ServerThread::kMaximumAssociations; ++i) {
    auto pdu = std::make_unique<PDU_Service>();
    ASSERT_TRUE(OpenAssociationImplicit(pdu.get(), "SCU", "VRK", "127.0.0.1", port_, kVerificationUID, 20)) << i;
    open.push_back(std::move(pdu));
  }
  for (int i = 0; i < 100 && listener_->Associations() < ServerThread::kMaximumAssociations; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(EchoSCU("SCU", "VRK", "127.0.0.1", port_, 10, false));
  EXPECT_FALSE(LinesContaining("associations at once: a new one is refused").empty());
  EXPECT_FALSE(LinesContaining("Result: 2").empty());
  open.clear();
  for (int i = 0; i < 200 && listener_->Associations() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(EchoSCU("SCU", "VRK", "127.0.0.1", port_, 10, false));
}

// Malformed PDUs end their own association only; the listener goes on serving.
TEST_F(ArchiveNodeTest, MalformedPDUsEndOnlyTheirOwnAssociation) {
  const std::vector<std::vector<uint8_t>> hostile = {
      {0x01, 0x00, 0x00, 0x00},                                   // a request cut short
      {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01},           // a request of 4 GB
      {0x04, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00},           // P-DATA before any request
      {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'},        // no PDU at all
  };
  for (const auto& bytes : hostile) {
    Socket socket;
    ASSERT_TRUE(socket.Open("127.0.0.1", port_));
    socket.SendBinary(bytes.data(), bytes.size());
  }
  // An established association that then declares a P-DATA of 4 GB.
  PDU_Service pdu;
  ASSERT_TRUE(OpenAssociationImplicit(&pdu, "SCU", "VRK", "127.0.0.1", port_, kVerificationUID, 10));
  const uint8_t huge[] = {0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  pdu.GetSocket()->SendBinary(huge, sizeof huge);
  DcmObj answer;
  EXPECT_FALSE(pdu.Read(answer));
  EXPECT_TRUE(EchoSCU("SCU", "VRK", "127.0.0.1", port_, 10, false));
}

// The command of a store and the first bytes of its data set, then an A-ABORT, or the
// connection simply dropped: no row, no file, no pending store stays behind.
TEST_F(ArchiveNodeTest, APeerThatStopsInTheMiddleOfAnObjectLeavesNothing) {
  for (const bool abort : {true, false}) {
    const ObjectSpec spec = Object(1, 1, abort ? 1 : 2);
    DcmObj ds = MakeImage(spec);
    const std::string sopClass = ds.GetString(0x0008, 0x0016);
    PDU_Service pdu;
    ASSERT_TRUE(OpenStorageAssociation(&pdu, "SCU", "VRK", "127.0.0.1", port_, {{sopClass, ds.transferSyntax}}, 10));
    CommandSet set;
    set.UI(0x0002, sopClass);
    set.US(0x0100, kCStoreRQ);
    set.US(0x0110, UniqOdd());
    set.US(0x0700, 0);
    set.US(0x0800, kDataSetPresent);
    set.UI(0x1000, spec.sop);
    DcmObj command = set.Finish();
    ASSERT_TRUE(pdu.Write(command, sopClass, 1));
    const uint8_t part[] = {0x04, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x08,
                            pdu.pdata.presentationContextID, 0x00, 0x08, 0x00, 0x16, 0x00, 'U', 'I'};
    ASSERT_TRUE(pdu.GetSocket()->SendBinary(part, sizeof part));
    const uint8_t abortPDU[] = {0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
    if (abort) pdu.GetSocket()->SendBinary(abortPDU, sizeof abortPDU);
    pdu.GetSocket()->Close();
  }
  for (int wait = 0; wait < 250 && listener_->Associations() != 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(listener_->Associations(), 0u);
  EXPECT_EQ(Count("Objects"), 0u);
  EXPECT_EQ(Count("PendingStores"), 0u);
  if (std::filesystem::exists(ProgramFolder() + "imagebox")) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ProgramFolder() + "imagebox")) {
      EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
  }
  EXPECT_TRUE(EchoSCU("SCU", "VRK", "127.0.0.1", port_, 10, false));
}

TEST_F(ArchiveNodeTest, AnUnknownCommandIsLoggedAndEndsTheAssociation) {
  PDU_Service pdu;
  ASSERT_TRUE(OpenAssociationImplicit(&pdu, "SCU", "VRK", "127.0.0.1", port_, kVerificationUID, 10));
  CommandSet set;
  set.UI(0x0002, kVerificationUID);
  set.US(0x0100, 0x0010);
  set.US(0x0110, UniqOdd());
  set.US(0x0800, kNoDataSet);
  DcmObj command = set.Finish();
  ASSERT_TRUE(pdu.Write(command, kVerificationUID, 1));
  DcmObj answer;
  EXPECT_FALSE(pdu.Read(answer));
  listener_->Stop(std::chrono::seconds(5));
  EXPECT_FALSE(LinesContaining("ERROR, Service not implemented:0x0010, Socket:").empty());
}

TEST_F(ArchiveNodeTest, StopEndsOpenAssociationsWithinItsBound) {
  PDU_Service pdu;
  ASSERT_TRUE(OpenAssociationImplicit(&pdu, "SCU", "VRK", "127.0.0.1", port_, kVerificationUID, 30));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(listener_->Stop(std::chrono::seconds(3)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(ConnectedClients(), 0);
  DcmObj answer;
  EXPECT_FALSE(pdu.Read(answer));
}

TEST_F(ArchiveNodeTest, APortInUseCannotBeListenedOn) {
  ServerThread second("VRK", port_);
  std::string error;
  EXPECT_FALSE(second.Start(error));
  EXPECT_EQ(error, "ERROR, Couldn't initialize port: " + port_);
  EXPECT_FALSE(LinesContaining("ERROR, Couldn't initialize port: " + port_).empty());
}

}  // namespace
}  // namespace vrk

// Sending and remote series lists against dcmtk: storescp (bit-preserving) receives
// series and studies of the local archive, a refusing storescp gets nothing, and
// dcmqrscp answers the series query of a study.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "dcmtk_peer.h"
#include "support/part10_data_set.h"
#include "local_archive_fixture.h"
#include "workstation/study_sender.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

// Stores objects in the local archive, lets a dcmtk program receive or answer on a loopback port,
// and compares what arrived with the archive. A peer started here writes to a folder under
// scratch_, so each test sees only its own files.
class SendInterop : public LocalArchiveTest {
 protected:
  std::string Folder(const std::string& name) {
    const std::string folder = scratch_.file(name);
    fs::create_directories(folder);
    return folder;
  }

  // storescp writing each data set as received, files named by the class of the
  // request ("CT.<uid>", "MR.<uid>").
  bool StartStorescp(DcmtkPeer& storescp, const std::string& folder, std::vector<std::string> options = {}) {
    // A function rather than a fixed list, because the port is known only once StartListening
    // passes it in; it goes last, after any options.
    const auto argvFor = [&](const std::string& port) {
      std::vector<std::string> argv = {"storescp", "-aet", "STORESCP", "-B", "-od", folder};
      argv.insert(argv.end(), options.begin(), options.end());
      argv.push_back(port);
      return argv;
    };
    if (!storescp.StartListening(argvFor, storePort_)) return false;
    // 100 tries 50 ms apart wait about 5 seconds before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
      // A refusing storescp refuses the echo too: wait for its port instead.
      Socket probe;
      if (probe.Open("127.0.0.1", storePort_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // storePort_ is filled in by StartStorescp and replaced when a second peer starts, so take the
  // target after starting the peer it is meant for.
  SendTarget Storescp() const { return {"VRK", "STORESCP", "127.0.0.1", storePort_}; }

  // Every received file is the stored object's data set, byte for byte; the names of
  // the received files.
  std::set<std::string> ReceivedNames(const std::string& folder, const std::vector<ObjectSpec>& specs) {
    // Looks only at files that did arrive; a missing object shows in the returned names, which the
    // caller has to check.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
      DcmObj ds;
      EXPECT_TRUE(ds.Read(entry.path().string())) << entry.path();
      const auto spec = std::find_if(specs.begin(), specs.end(),
                                     [&](const ObjectSpec& s) { return s.sop == ds.GetString(0x0008, 0x0018); });
      if (spec == specs.end()) {
        ADD_FAILURE() << "unexpected " << entry.path();
        continue;
      }
      const std::string stored = DataSetBytes(StoredPath(*spec));
      // Without this check two empty results would compare equal and pass.
      EXPECT_FALSE(stored.empty());
      EXPECT_TRUE(DataSetBytes(entry.path().string()) == stored) << entry.path();
    }
    return names;
  }

  TempDir scratch_;
  std::string storePort_;
};

TEST_F(SendInterop, StudyAndSeriesArriveIdentical) {
  std::vector<ObjectSpec> specs = SeriesOf(1, 1, 3);
  for (const auto& spec : SeriesOf(1, 2, 2)) specs.push_back(spec);
  Store(specs);
  const std::string folder = Folder("study");
  DcmtkPeer storescp(scratch_, "storescp-study");
  ASSERT_TRUE(StartStorescp(storescp, folder));

  auto study = LoadStudy(specs[0].study);
  ASSERT_EQ(study->Series.size(), 2u);
  const SendOutcome studyOutcome = vrk::Send(*study, Storescp());
  EXPECT_TRUE(studyOutcome.Complete()) << studyOutcome.stored << " of " << studyOutcome.total;
  // 3 objects of series 1 and 2 of series 2; ReceivedNames has matched each file to its object, so
  // the size shows that none is missing.
  EXPECT_EQ(ReceivedNames(folder, specs).size(), 5u);

  const std::string seriesFolder = Folder("series");
  // A second peer with its own folder, so files of the study sent before cannot be taken for those
  // of the series. Once it has started, Storescp() gives its port.
  DcmtkPeer second(scratch_, "storescp-series");
  ASSERT_TRUE(StartStorescp(second, seriesFolder));
  const SendOutcome seriesOutcome = vrk::Send(*study->Series[1], Storescp());
  EXPECT_EQ(seriesOutcome.stored, 2);
  EXPECT_TRUE(seriesOutcome.Complete());
  // specs holds series 1 at 0 to 2 and series 2 at 3 and 4, so only the last two may arrive.
  EXPECT_EQ(ReceivedNames(seriesFolder, specs),
            (std::set<std::string>{"CT." + specs[3].sop, "CT." + specs[4].sop}));
  EXPECT_TRUE(storescp.Complaints().empty()) << ::testing::PrintToString(storescp.Complaints());
}

// Each object goes with its own class on a context of that class.
TEST_F(SendInterop, SeriesOfSeveralClassesGetsAContextPerClass) {
  const std::string mr = "1.2.840.10008.5.1.4.1.1.4";
  std::vector<ObjectSpec> specs = SeriesOf(2, 1, 3);
  // The odd class sits in the middle, CT, MR, CT, so a sender that kept the first object's class
  // would get that file named CT and fail the check below.
  specs[1].sopClass = mr;
  Store(specs);
  const std::string folder = Folder("mixed");
  DcmtkPeer storescp(scratch_, "storescp-mixed");
  ASSERT_TRUE(StartStorescp(storescp, folder));
  auto study = LoadStudy(specs[0].study);
  ASSERT_EQ(study->Series.size(), 1u);
  const SendOutcome outcome = vrk::Send(*study->Series[0], Storescp());
  EXPECT_TRUE(outcome.Complete()) << outcome.stored << " of " << outcome.total;
  EXPECT_EQ(ReceivedNames(folder, specs),
            (std::set<std::string>{"CT." + specs[0].sop, "MR." + specs[1].sop, "CT." + specs[2].sop}));
}

TEST_F(SendInterop, RefusingPeerGetsNothingAndTheReportSaysSo) {
  std::vector<ObjectSpec> specs = SeriesOf(3, 1, 2);
  Store(specs);
  const std::string folder = Folder("refused");
  DcmtkPeer storescp(scratch_, "storescp-refuse");
  ASSERT_TRUE(StartStorescp(storescp, folder, {"--refuse"}));
  auto study = LoadStudy(specs[0].study);
  const SendOutcome outcome = vrk::Send(*study, Storescp());
  EXPECT_EQ(outcome.stored, 0);
  // total counts the objects to send, not those that got through, so a refused association still
  // reports 2.
  EXPECT_EQ(outcome.total, 2);
  EXPECT_EQ(SendReport("DOE^JOHN", outcome), "ERROR, couldn't send DOE^JOHN: 0 of 2 objects stored");
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(LinesContaining("ERROR, DCMSeries::Send, STORE SCU Association Failed! AET: STORESCP").empty());
}

// dcmqrscp holding three series of a study, numbered so that text order and integer
// order differ; a study it does not hold has no series.
TEST_F(SendInterop, RemoteSeriesListSortedBySeriesNumber) {
  const std::string archive = Folder("qr");
  std::string qrPort;
  const std::string config = scratch_.file("qr.cfg");
  DcmtkPeer dcmqrscp(scratch_, "dcmqrscp");
  ASSERT_TRUE(dcmqrscp.StartListening(
      [&](const std::string& chosen) {
        // dcmqrscp takes its port from the configuration file, so the file is written once the
        // port is chosen; opening it again for another port replaces the old text.
        std::ofstream(config) << "NetworkTCPPort = " << chosen << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                              << "HostTable BEGIN\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
                              << "AETable BEGIN\nQR " << archive << " RW (100, 64mb) ANY\nAETable END\n";
        return std::vector<std::string>{"dcmqrscp", "-c", config};
      },
      qrPort));
  const std::string sources = Folder("qr-sources");
  std::vector<ObjectSpec> specs;
  // As text the numbers sort 1, 10, 9; as integers 1, 9, 10. They are made as 10, 9, 1, so neither
  // that order nor text order passes.
  for (const auto& [series, number] : std::vector<std::pair<int, std::string>>{{1, "10"}, {2, "9"}, {3, "1"}}) {
    specs.push_back(Object(7, series, 1));
    specs.back().seriesNumber = number;
    DcmObj ds = MakeImage(specs.back());
    ASSERT_TRUE(ds.Save(sources + "/" + std::to_string(series) + ".dcm", kCTImageStorage, specs.back().sop));
  }
  bool filled = false;
  // The peer is not probed here: sending is repeated, up to 100 times 50 ms apart, until storescu
  // exits with 0.
  for (int attempt = 0; attempt < 100 && !filled; ++attempt) {
    DcmtkPeer storescu(scratch_, "storescu-qr");
    filled = storescu.Run({"storescu", "-aec", "QR", "+sd", "127.0.0.1", qrPort, sources}).exitStatus == 0;
    if (!filled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(filled);

  DCMStudy study;
  study.StudyInstanceUID = specs[0].study;
  study.Series.push_back(std::make_unique<DCMSeries>());  // replaced by the answers
  const SendTarget qr{"VRK", "QR", "127.0.0.1", qrPort};
  ASSERT_TRUE(GetSeries(study, qr, "", ""));
  std::vector<std::string> numbers, uids;
  for (const auto& series : study.Series) {
    numbers.push_back(series->SeriesNumber);
    uids.push_back(series->SeriesInstanceUID);
    EXPECT_EQ(series->StudyInstanceUID, specs[0].study);
    EXPECT_EQ(series->Modality, "CT");
    EXPECT_EQ(series->ImageCount, 0);
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "9", "10"}));
  // Sorted, the series come back last to first: number 1 is specs[2], 9 is specs[1] and 10 is
  // specs[0].
  EXPECT_EQ(uids, (std::vector<std::string>{specs[2].series, specs[1].series, specs[0].series}));

  DCMStudy unknown;
  unknown.StudyInstanceUID = "1.2.826.0.1.3680043.9.7.999";
  // A query that finds nothing still succeeds; the empty list is what tells the caller.
  EXPECT_TRUE(GetSeries(unknown, qr, "", ""));
  EXPECT_TRUE(unknown.Series.empty());
  dcmqrscp.Stop();

  DCMStudy unreachable;
  unreachable.StudyInstanceUID = specs[0].study;
  // The peer has been stopped and this port is a free one, so the query itself fails: false,
  // unlike the true with an empty list above.
  EXPECT_FALSE(GetSeries(unreachable, {"VRK", "QR", "127.0.0.1", FreeLoopbackPort()}, "", ""));
  EXPECT_TRUE(unreachable.Series.empty());
  EXPECT_FALSE(LinesContaining("ERROR, GetSeries, Series Query Failed, QR, for Study UID=").empty());
}

}  // namespace
}  // namespace vrk::test

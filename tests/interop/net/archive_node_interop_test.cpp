// The archive node in-process against dcmtk's tools: echoscu, findscu at each level,
// movescu to a storescp of the server table, twenty storescu at once; our service user
// against storescp and dcmqrscp, and a retrieve from dcmqrscp into our listener.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "archive_fixture.h"
#include "dcmtk_peer.h"
#include "net/move_thread.h"
#include "platform/system_info.h"
#include "support/address_sanitizer.h"
#include "support/part10_data_set.h"
#include "support/temp_dir.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> SOPsOfFiles(const std::string& folder) {
  std::set<std::string> sops;
  for (const auto& entry : fs::directory_iterator(folder)) {
    DcmObj ds;
    if (entry.is_regular_file() && ds.Read(entry.path().string())) sops.insert(ds.GetString(0x0008, 0x0018));
  }
  return sops;
}

class ArchiveInterop : public ArchiveNodeTest {
 protected:
  void SetUp() override {
    ArchiveNodeTest::SetUp();
    for (int object : {1, 2}) studyOne_.push_back(Object(1, 1, object));
    for (int object : {1, 2}) studyOne_.push_back(Object(1, 2, object));
    other_ = Object(2, 1, 1);
    std::vector<DcmObj> objects;
    for (const auto& spec : studyOne_) objects.push_back(MakeImage(spec));
    objects.push_back(MakeImage(other_));
    for (int status : Send(objects)) ASSERT_EQ(status, 0);
  }

  std::string Folder(const std::string& name) {
    const std::string folder = scratch_.file(name);
    fs::create_directories(folder);
    return folder;
  }

  // findscu at `level` with the keys; the SOP/Series/Study UIDs of its responses.
  std::set<std::string> Find(const std::string& level, std::vector<std::string> keys, uint16_t group,
                             uint16_t element) {
    const std::string out = Folder("find-" + level);
    std::vector<std::string> argv = {"findscu", "-S", "-aec", "VRK", "-X", "-od", out, "127.0.0.1", port_,
                                     "-k", "QueryRetrieveLevel=" + level};
    for (const auto& key : keys) argv.insert(argv.end(), {"-k", key});
    DcmtkPeer findscu(scratch_, "findscu-" + level);
    EXPECT_EQ(findscu.Run(argv).exitStatus, 0) << findscu.Log();
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(out)) {
      DcmObj ds;
      if (ds.Read(entry.path().string())) found.insert(ds.GetString(group, element));
    }
    return found;
  }

  bool StartStorescp(DcmtkPeer& storescp, const std::string& folder, std::string& port) {
    const auto argvFor = [&](const std::string& chosen) {
      return std::vector<std::string>{"storescp", "-aet", "STORESCP", "-B", "-od", folder, chosen};
    };
    if (!storescp.StartListening(argvFor, port)) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (EchoSCU("VRK", "STORESCP", "127.0.0.1", port, 5, false)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Part 10 files of `count` small CT objects of study `study` in a folder of their own.
  std::string WriteObjects(const std::string& name, int study, int count) {
    const std::string folder = Folder(name);
    for (int object = 1; object <= count; ++object) {
      const ObjectSpec spec = Object(study, 1, object);
      DcmObj ds = MakeImage(spec, 64, 64);
      ds.Save(folder + "/" + std::to_string(object) + ".dcm", ds.GetString(0x0008, 0x0016), spec.sop);
    }
    return folder;
  }

  TempDir scratch_;
  std::vector<ObjectSpec> studyOne_;
  ObjectSpec other_;
};

TEST_F(ArchiveInterop, EchoscuIsAnswered) {
  DcmtkPeer echoscu(scratch_, "echoscu");
  EXPECT_EQ(echoscu.Run({"echoscu", "-aec", "VRK", "127.0.0.1", port_}).exitStatus, 0) << echoscu.Log();
}

TEST_F(ArchiveInterop, FindscuAtStudySeriesAndImageLevel) {
  EXPECT_EQ(Find("STUDY", {"StudyInstanceUID", "PatientID"}, 0x0020, 0x000D),
            (std::set<std::string>{studyOne_[0].study, other_.study}));
  EXPECT_EQ(Find("SERIES", {"StudyInstanceUID=" + studyOne_[0].study, "SeriesInstanceUID"}, 0x0020, 0x000E),
            (std::set<std::string>{studyOne_[0].series, studyOne_[2].series}));
  EXPECT_EQ(Find("IMAGE", {"StudyInstanceUID=" + studyOne_[0].study, "SeriesInstanceUID=" + studyOne_[2].series,
                           "SOPInstanceUID"},
                 0x0008, 0x0018),
            (std::set<std::string>{studyOne_[2].sop, studyOne_[3].sop}));
}

TEST_F(ArchiveInterop, MovescuDeliversTheStoredFilesToAServerOfTheTable) {
  const std::string received = Folder("storescp");
  DcmtkPeer storescp(scratch_, "storescp");
  std::string port;
  ASSERT_TRUE(StartStorescp(storescp, received, port));  // also our EchoSCU against storescp
  WriteRemotes("STORESCP|127.0.0.1|" + port + "\n");

  DcmtkPeer study(scratch_, "movescu-study");
  EXPECT_EQ(study.Run({"movescu", "-S", "-aec", "VRK", "-aem", "STORESCP", "127.0.0.1", port_, "-k",
                       "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=" + studyOne_[0].study})
                .exitStatus,
            0)
      << study.Log();
  storescp.Stop();
  std::set<std::string> expected;
  for (const auto& spec : studyOne_) expected.insert(spec.sop);
  EXPECT_EQ(SOPsOfFiles(received), expected);
  // Bit-preserving storescp: each data set exactly as our stored file holds it.
  for (const auto& entry : fs::directory_iterator(received)) {
    DcmObj ds;
    ASSERT_TRUE(ds.Read(entry.path().string()));
    const auto spec = std::find_if(studyOne_.begin(), studyOne_.end(),
                                   [&](const ObjectSpec& s) { return s.sop == ds.GetString(0x0008, 0x0018); });
    ASSERT_NE(spec, studyOne_.end());
    const std::string stored = DataSetBytes(StoredPath(*spec));
    EXPECT_FALSE(stored.empty());
    EXPECT_TRUE(DataSetBytes(entry.path().string()) == stored) << entry.path();
  }

  // An unknown destination is a refusal answered like any other: movescu then releases
  // the association in order, and ends with its code for a move answered with a
  // failure (69), not with the one for a release that failed (67).
  DcmtkPeer unknown(scratch_, "movescu-unknown");
  EXPECT_EQ(unknown.Run({"movescu", "-S", "-aec", "VRK", "-aem", "NOBODY", "127.0.0.1", port_, "-k",
                         "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=" + studyOne_[0].study})
                .exitStatus,
            69)
      << unknown.Log();
  EXPECT_TRUE(unknown.Logged("0xa801")) << unknown.Log();
  EXPECT_TRUE(unknown.Logged("Releasing Association")) << unknown.Log();
  EXPECT_FALSE(unknown.Logged("Release Failed")) << unknown.Log();
}

// A refused object is answered and the association goes on: storescu stores the files
// after it. The first file's Study Date "1997.04.24" is no date of 8 digits, which the
// store refuses before the date names a folder.
TEST_F(ArchiveInterop, StorescuStoresTheFilesAfterARefusedOne) {
  const std::string corpus = VRK_PYDICOM_CORPUS;
  const std::vector<std::string> files = {corpus + "/ExplVR_BigEnd.dcm", corpus + "/SC_rgb_small_odd.dcm",
                                          corpus + "/CT_small.dcm"};
  DcmtkPeer storescu(scratch_, "storescu-refusal");
  std::vector<std::string> argv = {"storescu", "-nh", "-aec", "VRK", "127.0.0.1", port_};
  argv.insert(argv.end(), files.begin(), files.end());
  storescu.Run(argv);
  EXPECT_TRUE(storescu.Logged("0xa704")) << storescu.Log();
  EXPECT_FALSE(storescu.Logged("Peer aborted")) << storescu.Log();
  EXPECT_FALSE(storescu.Logged("Release Failed")) << storescu.Log();
  for (size_t i = 0; i < files.size(); ++i) {
    DcmObj ds;
    ASSERT_TRUE(ReadHeader(ds, files[i])) << files[i];
    EXPECT_EQ(Rows("SELECT 1 FROM Objects WHERE SOPInstanceUID = ?", {ds.GetString(0x0008, 0x0018)}).size(),
              i == 0 ? 0u : 1u)
        << files[i];
  }
}

TEST_F(ArchiveInterop, TwentyStorescuAtOnceLoseNothing) {
  std::vector<ObjectSpec> specs;
  std::vector<std::string> folders;
  for (int sender = 0; sender < 20; ++sender) {
    folders.push_back(Folder("send" + std::to_string(sender)));
    for (int object = 1; object <= 5; ++object) {
      specs.push_back(Object(100 + sender, 1, object));
      DcmObj ds = MakeImage(specs.back(), 64, 64);
      ASSERT_TRUE(ds.Save(folders.back() + "/" + std::to_string(object) + ".dcm", ds.GetString(0x0008, 0x0016),
                          specs.back().sop));
    }
  }
  std::vector<std::unique_ptr<DcmtkPeer>> peers;
  std::vector<std::future<platform::ProcessResult>> runs;
  for (size_t i = 0; i < folders.size(); ++i) {
    peers.push_back(std::make_unique<DcmtkPeer>(scratch_, "storescu" + std::to_string(i)));
    runs.push_back(std::async(std::launch::async, [&, i] {
      return peers[i]->Run({"storescu", "-aec", "VRK", "+sd", "127.0.0.1", port_, folders[i]}, 60);
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].get().exitStatus, 0) << peers[i]->Log();
  EXPECT_EQ(Count("Objects"), specs.size() + studyOne_.size() + 1);
  for (const auto& spec : specs) EXPECT_TRUE(fs::exists(StoredPath(spec))) << spec.sop;
}

// The peak of this process's resident memory since the last reset, in bytes.
size_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// 300 associations from one address that send nothing after their A-ASSOCIATE-AC hold
// at most half of the workers: echoscu and storescu from another address are served
// at once.
TEST_F(ArchiveInterop, IdleAssociationsOfOnePeerLeaveOtherPeersServed) {
  const std::string files = WriteObjects("idle-flood", 400, 5);
  std::vector<std::unique_ptr<RawAssociation>> flood;
  int accepted = 0;
  for (int i = 0; i < 300; ++i) {
    flood.push_back(std::make_unique<RawAssociation>("127.0.0.2", port_));
    accepted += flood.back()->Answer() == 0x02;
  }
  EXPECT_EQ(accepted, static_cast<int>(ServerThread::kMaximumAssociations / 2));
  const auto start = std::chrono::steady_clock::now();
  DcmtkPeer echoscu(scratch_, "echoscu-flood"), storescu(scratch_, "storescu-flood");
  EXPECT_EQ(echoscu.Run({"echoscu", "-aec", "VRK", "127.0.0.1", port_}).exitStatus, 0) << echoscu.Log();
  EXPECT_EQ(storescu.Run({"storescu", "-aec", "VRK", "+sd", "127.0.0.1", port_, files}).exitStatus, 0)
      << storescu.Log();
  const auto served = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("served_ms", static_cast<int>(served.count()));
  EXPECT_LT(served, std::chrono::seconds(5));
  EXPECT_EQ(Count("Objects"), studyOne_.size() + 1 + 5);
}

// Senders of data sets that never end, together far beyond the budget: each fragment
// that would pass it aborts its sender, a real storescu stores beside what is held,
// and the process stays within the budget and 200 MB.
TEST_F(ArchiveInterop, HostileDataSetsStayWithinTheBudgetAndARealSenderStores) {
  constexpr size_t kBudget = size_t{64} << 20;
  ServerThread::Limits limits;
  limits.dataSetBudget = kBudget;
  Restart(limits);
  const std::string files = WriteObjects("budget", 401, 5);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
  const size_t before = platform::ResidentMemoryBytes();
  std::vector<std::future<std::unique_ptr<PDU_Service>>> senders;
  for (int i = 0; i < 4; ++i)
    senders.push_back(std::async(std::launch::async, [this, i] {
      auto pdu = StartEndlessStore(port_, Object(402, 1, i + 1).sop);
      if (pdu) SendUnfinishedDataSet(*pdu, size_t{40} << 20);
      return pdu;
    }));
  std::vector<std::unique_ptr<PDU_Service>> held;  // kept open: what was not refused stays held
  for (auto& sender : senders) held.push_back(sender.get());
  // 160 MiB sent in all: at most one sender's 40 MiB fits beside another's.
  EXPECT_GE(LinesContaining("would pass the memory budget of the data sets being received").size(), 3u);
  EXPECT_LE(listener_->DataSetBytesHeld(), kBudget);
  DcmtkPeer storescu(scratch_, "storescu-budget");
  EXPECT_EQ(storescu.Run({"storescu", "-aec", "VRK", "+sd", "127.0.0.1", port_, files}).exitStatus, 0)
      << storescu.Log();
  for (int object = 1; object <= 5; ++object)
    EXPECT_EQ(Rows("SELECT 1 FROM Objects WHERE SOPInstanceUID = ?", {Object(401, 1, object).sop}).size(), 1u);
  const size_t peak = PeakResidentBytes();
  RecordProperty("peak_growth_mb", static_cast<int>((peak - std::min(peak, before)) >> 20));
#if !defined(VRK_TEST_ADDRESS_SANITIZER)  // the sanitizer keeps freed memory in its quarantine
  EXPECT_LE(peak, before + kBudget + (size_t{200} << 20));
#endif
}

// dcmqrscp holding a test archive: our FindSCU queries it, and our MoveThread's
// retrieve has it store a series into our listener.
TEST_F(ArchiveInterop, OurServiceUserAgainstDcmqrscp) {
  const std::string archive = Folder("qr");
  std::string qrPort;
  const std::string config = scratch_.file("qr-archive.cfg");
  DcmtkPeer dcmqrscp(scratch_, "dcmqrscp");
  ASSERT_TRUE(dcmqrscp.StartListening(
      [&](const std::string& chosen) {
        std::ofstream(config) << "NetworkTCPPort = " << chosen << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                              << "HostTable BEGIN\nvrk = (VRK, 127.0.0.1, " << port_ << ")\nHostTable END\n"
                              << "VendorTable BEGIN\nVendorTable END\nAETable BEGIN\nQR " << archive
                              << " RW (100, 64mb) ANY\nAETable END\n";
        return std::vector<std::string>{"dcmqrscp", "-c", config};
      },
      qrPort));
  // The archive: three objects of one series, sent by storescu.
  const std::string sources = Folder("qr-sources");
  std::vector<ObjectSpec> specs;
  for (int object = 1; object <= 3; ++object) {
    specs.push_back(Object(300, 1, object));
    DcmObj ds = MakeImage(specs.back());
    ASSERT_TRUE(ds.Save(sources + "/" + std::to_string(object) + ".dcm", ds.GetString(0x0008, 0x0016),
                        specs.back().sop));
  }
  bool filled = false;
  for (int attempt = 0; attempt < 100 && !filled; ++attempt) {
    DcmtkPeer storescu(scratch_, "storescu-qr");
    filled = storescu.Run({"storescu", "-aec", "QR", "+sd", "127.0.0.1", qrPort, sources}).exitStatus == 0;
    if (!filled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(filled);

  StudyInfo query;
  query.StudyInstanceUID = specs[0].study;
  QueryList list{query};
  ASSERT_TRUE(FindSCU("VRK", "QR", "127.0.0.1", qrPort, "STUDY", list, 20, "", "", 0))
      << ::testing::PrintToString(LinesContaining(", "));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::get<StudyInfo>(list[0]).StudyInstanceUID, specs[0].study);

  const MoveThread retrieve("QR", specs[0].series, specs[0].study, "VRK", qrPort, "127.0.0.1");
  retrieve.Execute(nullptr);
  for (const auto& spec : specs) {
    EXPECT_TRUE(fs::exists(StoredPath(spec))) << spec.sop;
    EXPECT_EQ(Rows("SELECT SOPInstanceUID FROM Objects WHERE SOPInstanceUID = ?", {spec.sop}).size(), 1u);
  }
  dcmqrscp.Stop();
}

}  // namespace
}  // namespace vrk::test

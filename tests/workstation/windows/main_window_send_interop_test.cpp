// Move Study with the local archive chosen sends the ticked studies to the node chosen
// in the destination chooser; dcmtk's storescp receives them. Each study is reported:
// sent correctly only when every object was stored, otherwise how many of how many.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "net/archive_fixture.h"
#include "net/socket.h"
#include "platform/process.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "studydb/store_pipeline.h"
#include "studydb/study_list.h"
#include "workstation/destination_form.h"
#include "workstation/viewer/grid_check_boxes.h"
#include "workstation/study_grid.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kMRImageStorage = "1.2.840.10008.5.1.4.1.1.4";


ObjectSpec Spec(int study, int series, int object, const std::string& name) {
  return NumberedSpec("1.2.826.0.1.3680043.9.21", study, series, object, name);
}

// A storescp of its own on a loopback port, writing what it stores into a folder.
class Storescp {
 public:
  Storescp(const std::string& folder, const std::string& aet, std::vector<std::string> options)
      : folder_(folder), port_(UnusedPort()) {
    fs::create_directories(folder);
    std::vector<std::string> argv = {"storescp", "-aet", aet, "-od", folder};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(port_);
    pid_ = platform::StartDetached(argv).pid;
    for (int attempt = 0; pid_ > 0 && attempt < 100; ++attempt) {
      // A refusing storescp refuses an echo too: its port is enough.
      Socket probe;
      if (probe.Open("127.0.0.1", port_)) return;
      std::this_thread::sleep_for(50ms);
    }
  }
  ~Storescp() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, WNOHANG);
  }
  bool Running() const { return pid_ > 0; }
  const std::string& Port() const { return port_; }
  // The SOP Instance UIDs of the stored files (storescp names them "<class>.<uid>").
  std::set<std::string> Stored() const {
    std::set<std::string> uids;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      uids.insert(name.substr(name.find('.') + 1));
    }
    return uids;
  }

 private:
  std::string folder_, port_;
  pid_t pid_ = -1;
};

class MainWindowInteropSend : public ProgramFixture {
 protected:
  void Store(const ObjectSpec& spec) {
    DcmObj ds = MakeImage(spec);
    const std::string folder = SeriesFolderOf(spec.date, CRC32Key(spec.study), CRC32Key(spec.series));
    const std::string path = ObjectFilePath(StoreRoot::Configured, folder, spec.sop);
    SQLdb db(kStudyDatabase, kOpenReadWrite, true);
    ASSERT_EQ(StoreObjectFile(db, ds, path, folder, "TEST", ExistingFile::Refuse), StoreFileResult::Stored);
  }

  TFindForm& form() { return *windows->FindForm; }

  int RowOfStudy(const std::string& uid) {
    for (int row = 1; row < form().StringGrid1->RowCount(); ++row)
      if (form().StringGrid1->RowKey(row) == uid) return row;
    return -1;
  }
};

// ALPHA has a CT series and an MR series of two objects each, BRAVO one CT object.
// storescp that takes everything stores all five; one that takes CT images only stores
// ALPHA's CT half and all of BRAVO; one that refuses the association stores nothing.
// The status bar says what became of the last study, the log of each.
TEST_F(MainWindowInteropSend, MoveStudyReportsWhatEachNodeStored) {
  const std::string ctOnly = dir.file("ct-only.cfg");
  std::ofstream(ctOnly) << "[[TransferSyntaxes]]\n[Uncompressed]\nTransferSyntax1 = LocalEndianExplicit\n"
                        << "TransferSyntax2 = LittleEndianImplicit\n\n[[PresentationContexts]]\n[CTOnly]\n"
                        << "PresentationContext1 = CTImageStorage\\Uncompressed\n\n[[Profiles]]\n[Default]\n"
                        << "PresentationContexts = CTOnly\n";
  Storescp all(dir.file("all"), "ALL", {});
  Storescp ct(dir.file("ct"), "CTONLY", {"-xf", ctOnly, "Default"});
  Storescp refusing(dir.file("refusing"), "REFUSING", {"--refuse"});
  if (!all.Running()) GTEST_SKIP() << "storescp is not installed";
  WriteTextFile(services.settingsFile, "[SCPCfg]\nAET=WSTEST\nPort=" + UnusedPort() + "\n");
  WriteTextFile(dir.file("remotes.txt"), "ALL|127.0.0.1|" + all.Port() + "\nCTONLY|127.0.0.1|" + ct.Port() +
                                             "\nREFUSING|127.0.0.1|" + refusing.Port() + "\n");
  StartProgram();
  std::vector<ObjectSpec> alpha, bravo = {Spec(2, 1, 1, "BRAVO^B")};
  for (int series = 1; series <= 2; ++series)
    for (int object = 1; object <= 2; ++object) {
      alpha.push_back(Spec(1, series, object, "ALPHA^A"));
      if (series == 2) {
        alpha.back().sopClass = kMRImageStorage;
        alpha.back().modality = "MR";
      }
    }
  for (const auto& spec : alpha) Store(spec);
  Store(bravo[0]);
  const auto uids = [](const std::vector<ObjectSpec>& specs) {
    std::set<std::string> set;
    for (const auto& spec : specs) set.insert(spec.sop);
    return set;
  };
  std::set<std::string> everything = uids(alpha);
  everything.insert(bravo[0].sop);
  std::set<std::string> ctPart = {alpha[0].sop, alpha[1].sop, bravo[0].sop};

  struct Case {
    int destination;  // item of the chooser
    const Storescp* node;
    std::string alphaLine, status;
    std::set<std::string> stored;
  };
  const std::vector<Case> cases = {
      {0, &all, "INFO, MvStudyBtnClick, ALPHA^A sent correctly", "BRAVO^B, sent correctly", everything},
      {1, &ct, "ERROR, MvStudyBtnClick, couldn't send ALPHA^A: 2 of 4 objects stored", "BRAVO^B, sent correctly",
       ctPart},
      {2, &refusing, "ERROR, MvStudyBtnClick, couldn't send ALPHA^A: 0 of 4 objects stored",
       "ERROR, couldn't send BRAVO^B: 0 of 1 objects stored", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alphaLine);
    form().ComboBox1Change();
    ASSERT_EQ(form().StringGrid1->RowCount(), 3);
    for (const std::string& study : {alpha[0].study, bravo[0].study})
      SetCellChecked(*form().StringGrid1, 0, RowOfStudy(study), true);
    WhenModal([&c](QWidget& dialog) {
      auto& chooser = dynamic_cast<TForm3&>(dialog);
      chooser.ComboBox1->setCurrentIndex(c.destination);
      chooser.Button1Click();
    });
    form().MvStudyBtnClick();
    EXPECT_EQ(form().StatusText().toStdString(), c.status);
    EXPECT_NE(Log().find(c.alphaLine), std::string::npos) << Log();
    EXPECT_EQ(c.node->Stored(), c.stored);
    EXPECT_TRUE(TickedStudyUIDs(*form().StringGrid1).empty());
    // Back to our own node once the sends are done.
    EXPECT_EQ(form().SelectedAET, "WSTEST");
    EXPECT_EQ(form().SelectedHost, "127.0.0.1");
    EXPECT_FALSE(form().Busy());
  }
}

}  // namespace
}  // namespace vrk::test

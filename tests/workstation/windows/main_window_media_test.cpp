// The main window's Burn button and its close, on a local archive of stored objects:
// a copy onto an output drive moves the progress box while it runs and leaves a medium
// that another user can read and start the disc viewer from; an image recorder of the
// settings file takes the batch without any output drive; and a close while a
// retrieval from a silent node and a recording run ends both within the bound, with
// the closing line last.
#include <QEvent>
#include <QProgressBar>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "core/crc32.h"
#include "media/job_control.h"
#include "net/archive_fixture.h"
#include "net/move_thread.h"
#include "other_user.h"
#include "platform/process.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "studydb/store_pipeline.h"
#include "workstation/viewer/grid_check_boxes.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

const std::string kViewerFolder = std::string(VRK_BUILD_DIR) + "/workstation/viewer";

// The values the progress box showed: its value at each paint.
class PaintedValues : public QObject {
 public:
  explicit PaintedValues(QProgressBar& bar) : bar_(bar) { bar.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) values.push_back(bar_.value());
    return false;
  }
  std::vector<int> values;

 private:
  QProgressBar& bar_;
};

// The write phases the recording thread posts to the main window.
class PhaseWatcher : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == kJobPhaseEvent) last = static_cast<JobPhaseEvent*>(event)->Action;
    return false;
  }
  int last = -1;
};

class MainWindowMediaTest : public ProgramFixture {
 protected:
  // A study of `count` images stored as the listener stores them, listed and ticked.
  void StoreAndTick(int count) {
    for (int object = 1; object <= count; ++object) {
      const ObjectSpec spec = NumberedSpec("1.2.826.0.1.3680043.9.30", 1, 1, object, "MEDIUM^TEST");
      DcmObj ds = MakeImage(spec, 64, 64);
      const std::string folder = SeriesFolderOf(spec.date, CRC32Key(spec.study), CRC32Key(spec.series));
      SQLdb db(kStudyDatabase, kOpenReadWrite, true);
      ASSERT_EQ(StoreObjectFile(db, ds, ObjectFilePath(StoreRoot::Configured, folder, spec.sop), folder, "TEST",
                                ExistingFile::Refuse),
                StoreFileResult::Stored);
    }
    form().ComboBox1Change();
    ASSERT_EQ(form().StringGrid1->RowCount(), 2);
    SetCellChecked(*form().StringGrid1, 0, 1, true);
  }

  // Ticks of the housekeeping timer until the medium jobs are done.
  bool RunJobs() {
    return WaitFor(
        [this] {
          form().Timer1Timer();
          return !form().BurnPending;
        },
        120000);
  }

  TFindForm& form() { return *windows->FindForm; }
};

TEST_F(MainWindowMediaTest, ACopyToAnOutputDriveMovesTheProgressAndEveryoneCanReadTheMedium) {
  ASSERT_TRUE(fs::exists(kViewerFolder + "/vrkdisc"));
  const std::string usb = dir.file("usb");
  fs::create_directories(usb);
  WriteTextFile(services.settingsFile, "[SCPCfg]\nOutDrive=69\n");
  services.media.viewerFolder = kViewerFolder;
  services.driveRoot = [usb](char letter) { return letter == 'E' ? usb : std::string(); };
  services.driveType = [](const std::string&) { return 2u; };  // removable
  StartProgram();
  StoreAndTick(12);
  form().show();
  PaintedValues painted(*form().ProgressBar1);
  const mode_t oldMask = ::umask(077);  // the workstation's own files stay owner-only
  form().BkUpBtn->click();
  ASSERT_TRUE(form().BurnPending) << form().StatusText().toStdString() << prompt.Last().toStdString();
  // The box was drawn while the images were copied, not only at the end.
  std::set<int> between;
  for (const int value : painted.values)
    if (value > 0 && value < 100) between.insert(value);
  EXPECT_GE(between.size(), 5u) << painted.values.size() << " paints";
  ASSERT_TRUE(RunJobs()) << Log();
  ::umask(oldMask);
  EXPECT_NE(Log().find(", copied to drive: E\n"), std::string::npos) << Log();

  // Folders 0755, files 0644, the viewer's program, libraries and plugins 0755.
  size_t programs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(usb)) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    const std::string name = entry.path().filename().string();
    const bool program = name == "vrkdisc" || name.find(".so") != std::string::npos;
    programs += program ? 1 : 0;
    const unsigned expected = S_ISDIR(info.st_mode) || program ? 0755u : 0644u;
    EXPECT_EQ(info.st_mode & 07777, expected) << entry.path();
  }
  EXPECT_GT(programs, 10u);
  EXPECT_TRUE(fs::exists(usb + "/DICOMDIR"));

  // Another user reads every file and starts the disc viewer from the medium.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  const auto unreadable = UnreadableForOthers(usb);
  if (!unreadable) return;  // not root here: the mode bits above are what another user meets
  EXPECT_EQ(*unreadable, "");
  bool running = false;
  const auto output = AsNobody({QString::fromStdString(usb + "/vrkdisc")}, 3000, &running);
  EXPECT_TRUE(running) << *output;
  EXPECT_NE(output->find(usb + "/plugins/platforms"), std::string::npos) << *output;
  EXPECT_EQ(output->find("Permission denied"), std::string::npos) << *output;
}

TEST_F(MainWindowMediaTest, AClosedWindowEndsARetrievalAndARecordingWithinTheBound) {
  // No output drive: the image recorder of the settings takes the batch.
  WriteTextFile(services.settingsFile, "[DiscCfg]\nImageRecorder=disc.iso\n");
  services.media = ReadMediaSettings(services.settingsFile);
  ASSERT_EQ(services.media.disc.pseudoDrives, std::vector<std::string>{"stdio:" + dir.file("disc.iso")});
  services.media.viewerFolder = dir.file("viewer");
  fs::create_directories(dir.file("viewer"));
  WriteTextFile(dir.file("viewer/vrkdisc"), "a stand-in");
  // The recording stays in its last step, the pause before the recorder is released.
  services.media.burnEndPause = std::chrono::minutes(10);
  StartProgram();
  StoreAndTick(2);
  PhaseWatcher phases;
  form().installEventFilter(&phases);
  form().BkUpBtn->click();
  ASSERT_TRUE(form().BurnPending) << form().StatusText().toStdString() << prompt.Last().toStdString();
  form().Timer1Timer();
  ASSERT_TRUE(WaitFor([&phases] { return phases.last == 6; }, 60000)) << Log();
  ASSERT_TRUE(form().Jobs()->jobs.front()->IsBurning());
  EXPECT_GT(fs::file_size(dir.file("disc.iso")), 0u);

  // A node that takes the association and never answers.
  auto silent = std::make_unique<Socket>();
  ASSERT_TRUE(silent->ListenEphemeral("127.0.0.1"));
  ASSERT_TRUE(MoveThread::Start(
      MoveThread("SILENT", "", "1.2.3", "VRK", std::to_string(silent->LocalPort()), "127.0.0.1")));
  ASSERT_TRUE(WaitFor([] { return MoveThread::Retrieving() == 1; }));

  form().close();
  EXPECT_TRUE(form().Closed());
  EXPECT_FALSE(form().WorkLeftRunning());
  EXPECT_EQ(MoveThread::Retrieving(), 0);
  EXPECT_FALSE(form().Jobs()->jobs.front()->IsBurning());
  const std::string log = Log();
  EXPECT_EQ(log.find("still running"), std::string::npos) << log;
  const std::string closing = " is finishing ****\n";
  ASSERT_GE(log.size(), closing.size());
  EXPECT_EQ(log.compare(log.size() - closing.size(), closing.size(), closing), 0) << log;
}

}  // namespace
}  // namespace vrk::test

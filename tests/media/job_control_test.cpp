/*
 * Follows studies from the tree to a finished medium. CreateJobs divides their images over job
 * folders, or builds straight in the output root when CopyToDrive is set; ProcessJobs, called
 * repeatedly as a timer would, then moves each job on until it is closed and leaves the queue. A
 * study that was written in full leaves the list too, while one that failed stays with its mark
 * back at "N". The fixture supplies a program folder, a viewer and a view that records its calls;
 * image files and shell scripts take the place of recorders and of the DICOMDIR maker.
 * CopyToDrive, LogLevel and the program folder are global, so a test that changes one has to put
 * it back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/crc32.h"
#include "studydb/image_store.h"
#include "media/job_control.h"
#include "media/media_tables.h"
#include "media_fixture.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

namespace fs = std::filesystem;

TEST(MediumNamesTest, SeriesFoldersAreFileIDsOrTheirUIDsCRC) {
  const std::string uid = "1.2.3.4";
  const std::string crc = CRC32Key(uid) + "/";
  const struct {
    const char* folder;
    // A folder is kept when each part has one to eight capitals, digits or underscores and ends in
    // a slash, the form DICOM asks of file IDs. So "123456789/" is one character too long,
    // "20240102//X/" has an empty part, "20240102/X" lacks its last slash, and "abcdef12" fails
    // for its small letters. Anything refused is replaced as a whole by the CRC of the series UID.
    bool kept;
  } cases[] = {
      {"20240102/0A1B2C3D/FFFFFFFF/", true}, {"A_B/", true},
      {"", false},                           {"../x/", false},
      {"2024-01-02/0A1B2C3D/FFFFFFFF/", false}, {"20240102/abcdef12/", false},
      {"/abs/", false},                      {"123456789/", false},
      {"20240102//X/", false},               {"20240102/X", false},
      {"C:\\X\\", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MediumSeriesFolder(c.folder, uid), c.kept ? std::string(c.folder) : crc) << c.folder;
  // The number is hexadecimal with at least four digits: 10 becomes 000A. A fifth digit widens the
  // name instead of being cut off, and IMG12345 still fits the eight characters of a file ID.
  EXPECT_EQ(MediumImageName(0), "IMG0000");
  EXPECT_EQ(MediumImageName(10), "IMG000A");
  EXPECT_EQ(MediumImageName(0x12345), "IMG12345");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Files below a folder, relative to it, with their bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  // Folders are entries too but have no bytes, so an empty folder leaves no trace in the map.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadAll(entry.path().string());
  return files;
}

// Everything a test touches lies below dir_: program, store, viewer and outputs. Tests change
// settings_ first and call Controller afterwards, because the settings are handed over in the
// constructor. What the view reports collects in status_, boxes_ and progress_ over all calls of
// one test.
class JobControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag outlives a test, so it is cleared before and after each one; left set, it would
    // turn the disc tests into copy tests.
    CopyToDrive = false;
    fs::create_directories(dir_.file("program/templates"));
    std::ofstream(dir_.file("program/templates/header.jpg")) << "header";
    std::ofstream(dir_.file("program/templates/footer.jpg")) << "footer";
    // With no scan the tests see only the pseudo drives they name, whatever recorders the machine
    // has.
    settings_.disc.scanDrives = false;
    // A pause after each recording would only slow the queue tests down; the test of
    // StopRecordings sets a long one.
    settings_.burnEndPause = std::chrono::milliseconds(0);
    settings_.viewerFolder = dir_.file("viewer");
    fs::create_directories(dir_.file("viewer/plugins/platforms"));
    fs::create_directories(dir_.file("viewer/lib"));
    std::ofstream(dir_.file("viewer/vrkdisc")) << "viewer program";
    // Two files called libq.so in different subfolders: a copy that flattened the tree would lose
    // one of them, which the copy test looks for.
    std::ofstream(dir_.file("viewer/plugins/platforms/libq.so")) << "plugin";
    std::ofstream(dir_.file("viewer/lib/libq.so")) << "library of the same name";
  }
  void TearDown() override { CopyToDrive = false; }

  std::unique_ptr<JobControl> Controller() {
    // The null callback means that no burn events are reported; tests that need them construct
    // their JobControl themselves.
    return std::make_unique<JobControl>(nullptr, dir_.file("program"), settings_);
  }
  // Each study gets a CT series of the given size in the given folder and an MR series of one
  // image with no folder, so it holds images + 1 files. The patient ID is "ID-" and the last two
  // characters of the UID: one ending in 1143.21 gives the ID-21 seen in the log lines.
  std::unique_ptr<DCMStudy> Study(const std::string& name, const std::string& uid, int images,
                                  const std::string& folder = "20240102/0A1B2C3D/11111111/") {
    return test::MakeStudy(dir_.file("store"), name, uid,
                           {{"CT_small.dcm", uid + ".1", folder, images}, {"MR_small.dcm", uid + ".2", "", 1}});
  }
  JobView View() {
    JobView view;
    // The callbacks write to the fixture's own lists, so a fresh View() for every call adds to
    // what the earlier ones recorded.
    view.StatusText = [this](const std::string& text) { status_.push_back(text); };
    view.Progress = [this](int32_t value) { progress_.push_back(value); };
    view.MessageBox = [this](const std::string& text) { boxes_.push_back(text); };
    return view;
  }

  test::LogCapture log_;
  test::TempDir dir_;
  MediaSettings settings_;
  std::vector<std::string> status_, boxes_;
  std::vector<int32_t> progress_;
};

TEST_F(JobControlTest, StartUpEmptiesWork) {
  fs::create_directories(dir_.file("program/work/CDJOB3/X"));
  std::ofstream(dir_.file("program/work/CDJOB3/X/f")) << "old";
  // Construction alone does the clearing: CDJOB3 must be gone, while the work folder itself stays.
  auto control = Controller();
  EXPECT_TRUE(fs::exists(dir_.file("program/work")));
  EXPECT_TRUE(fs::is_empty(dir_.file("program/work")));
}

TEST_F(JobControlTest, BatchLargerThanTheLimitIsSplitIntoDiscJobs) {
  auto control = Controller();
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.11", 6));
  control->studies.push_back(Study("TWO^B", "1.2.826.0.1.3680043.2.1143.12", 2));
  // The override takes the place of a medium's capacity, so jobs are made here although no
  // recorder is configured.
  control->limitOverride = 150;  // about three CT images
  control->CreateJobs(View());
  ASSERT_GE(control->jobs.size(), 3u);
  std::set<std::string> copied;
  for (size_t k = 0; k < control->jobs.size(); ++k) {
    const CDJob& job = *control->jobs[k];
    // Jobs are numbered from 0. The name begins with DVDJOB for this override, but with CDJOB when
    // the override is kCDLimit, as in the timeout test.
    EXPECT_EQ(job.folder, "DVDJOB" + std::to_string(k) + "/");
    EXPECT_EQ(job.number, static_cast<int32_t>(k));
    EXPECT_EQ(job.state, 0);
    EXPECT_TRUE(job.dvd);
    const std::string folder = job.JobFolder();
    EXPECT_TRUE(fs::exists(folder + "DICOMDIR")) << folder;
    // Only the last job gets the templates, so the two sides agree on true just for k = size - 1.
    EXPECT_EQ(fs::exists(folder + "templates/header.jpg"), k + 1 == control->jobs.size()) << folder;
    for (const TImages* image : job.images) copied.insert(image->fileName);
  }
  // The first study has 6 + 1 files and the second 2 + 1, since Study adds an MR image to each.
  EXPECT_EQ(copied.size(), 10u);  // every image once
  // jobCount is the number of the last job, not how many there are: with three jobs it is 2.
  EXPECT_EQ(control->jobCount, static_cast<int32_t>(control->jobs.size()) - 1);
  // Study 0's export and index page are in the first job, study 1's where it began.
  EXPECT_TRUE(fs::exists(control->jobs[0]->JobFolder() + "INDEX.HTML"));
  EXPECT_EQ(progress_.back(), 100);
  // The mark is already "1" when the jobs are made, before anything is recorded; a job that fails
  // has to set it back to "N".
  for (const auto& study : control->studies) EXPECT_EQ(study->MediumMark, "1");
  // The first image of the CT series stands under its short name, unchanged.
  const auto& first = control->studies[0]->Series[0]->Images[0];
  EXPECT_EQ(ReadAll(control->jobs[0]->JobFolder() + "20240102/0A1B2C3D/11111111/IMG0000"), ReadAll(first->fileName));
  // The MR series had no folder: the CRC of its UID names it.
  EXPECT_EQ(control->studies[0]->Series[1]->Folder, CRC32Key("1.2.826.0.1.3680043.2.1143.11.2") + "/");
}

// Modes of everything below a folder, relative to it.
std::map<std::string, unsigned> Modes(const fs::path& root) {
  std::map<std::string, unsigned> modes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    // lstat takes a symbolic link's own mode and not that of its target. The mask 07777 drops the
    // file type and keeps the permission bits with setuid, setgid and sticky.
    if (::lstat(entry.path().c_str(), &info) == 0) modes[fs::relative(entry.path(), root).string()] = info.st_mode & 07777;
  }
  return modes;
}

TEST_F(JobControlTest, CopyModeBuildsInTheDriveRootAndCopiesTheViewerTree) {
  fs::create_directories(dir_.file("usb"));
  // The viewer's program and library are executable; the store keeps its files owner-only.
  fs::permissions(dir_.file("viewer/vrkdisc"), fs::perms::owner_all);
  fs::permissions(dir_.file("viewer/lib/libq.so"), fs::perms::owner_all);
  // Under this umask new files would get at most 0600 and new folders 0700, so the modes expected
  // below can only come from being set explicitly.
  const mode_t oldMask = umask(077);
  CopyToDrive = true;
  auto control = Controller();
  // The letter is what the log line names; the files go to outputRoot, which ends in a slash
  // because names are appended to it.
  control->outputDrive = 'E';
  control->outputRoot = dir_.file("usb") + "/";
  // Two CT images and one MR make three files, each counted once for its export and once for its
  // copy. That gives six steps of 100 * k / 6, rounded down: 16, 33, 50, 66, 83, 100.
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.21", 2));
  control->CreateJobs(View());
  ASSERT_EQ(control->jobs.size(), 1u);
  // In copy mode the job folder is the output root itself, with no DVDJOB folder in between.
  EXPECT_EQ(control->jobs[0]->folder, dir_.file("usb") + "/");
  EXPECT_EQ(control->jobs[0]->description, "ONE^A");
  EXPECT_EQ(status_.back(), "Saving ONE^A to Output Drive ...");
  EXPECT_TRUE(fs::exists(dir_.file("usb/DICOMDIR")));
  EXPECT_TRUE(fs::exists(dir_.file("usb/INDEX.HTML")));
  // The progress moves with each image's export copy, then with its copy.
  EXPECT_EQ(progress_, (std::vector<int32_t>{16, 33, 50, 66, 83, 100}));
  control->ProcessJobs(View());  // copies the viewer
  // One call copies and leaves the job queued in state 2; only the next call logs the study and
  // removes both.
  EXPECT_EQ(control->jobs.front()->state, 2);
  control->ProcessJobs(View());  // closes the job
  EXPECT_TRUE(control->jobs.empty());
  EXPECT_TRUE(control->studies.empty());
  EXPECT_TRUE(log_.Contains("INFO, ID-21, ONE^A, 20240102, copied to drive: E"));
  EXPECT_TRUE(log_.Contains("was burn succesfully"));
  umask(oldMask);
  // The viewer's subfolders are there once, as trees.
  const auto viewer = Tree(dir_.file("viewer"));
  const auto usb = Tree(dir_.file("usb"));
  // at() throws for a name that is not there, so a file missing from the medium fails the test
  // just as wrong bytes do.
  for (const auto& [name, bytes] : viewer) EXPECT_EQ(usb.at(name), bytes) << name;
  EXPECT_FALSE(usb.count("libq.so"));
  // The medium is for its readers: folders 0755, files 0644, the viewer's program and
  // library 0755, whatever the store and the umask keep.
  const std::set<std::string> programs = {"vrkdisc", "lib/libq.so"};
  const auto modes = Modes(dir_.file("usb"));
  // The loop below proves nothing on a nearly empty listing, hence the lower bound.
  EXPECT_GT(modes.size(), 15u);
  for (const auto& [name, mode] : modes) {
    // The execute bit follows the source: plugins/platforms/libq.so was created without one and
    // becomes 0644, while lib/libq.so, given owner_all above, becomes 0755.
    const bool folder = fs::is_directory(dir_.file("usb/" + name));
    EXPECT_EQ(mode, folder || programs.count(name) ? 0755u : 0644u) << name;
  }
  for (const char* name : {"DICOMDIR", "INDEX.HTML", "templates/header.jpg", "20240102/0A1B2C3D/11111111/IMG0000"})
    EXPECT_TRUE(modes.count(name)) << name;
}

// dcmmkdir names each file it passes over: its lines go to the log at the protocol
// level only, a summary at every level, and nothing to the terminal.
TEST_F(JobControlTest, TheDicomdirMakersLinesGoToTheLogNotToTheTerminal) {
  const std::string maker = dir_.file("chatty-maker");
  {
    std::ofstream script(maker);
    // The script prints five lines, three E: and one I: on standard output and one W: on standard
    // error, so the summary's counts are right only if both streams are caught. Its last command
    // creates an empty file at the path given as the fifth argument.
    script << "#!/bin/sh\nfor n in 1 2 3; do echo \"E: file $n is no DICOM file\"; done\n"
           << "echo 'W: one warning' >&2\necho 'I: made it'\n: > \"$5\"\n";
  }
  fs::permissions(maker, fs::perms::owner_all);
  settings_.dicomdirMaker = maker;
  fs::create_directories(dir_.file("usb"));
  CopyToDrive = true;
  for (const int level : {0, 3}) {
    SCOPED_TRACE(level);
    LogLevel = level;
    // A new capture for each level, so that lines of one pass cannot answer for the other.
    test::LogCapture log;
    auto control = Controller();
    control->outputRoot = dir_.file("usb") + "/";
    control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.23", 1));
    // Our standard error, while the job is built, into a file.
    std::fflush(stderr);
    // Descriptor 2 itself is redirected, not just a C++ stream, because a child process inherits
    // the descriptor and would write to the terminal through it. The copy in saved is what brings
    // the terminal back afterwards.
    const int saved = ::dup(2);
    const int file = ::open(dir_.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    control->CreateJobs(View());
    // Flushed before the descriptor is put back; otherwise buffered text would reach the terminal
    // and be missing from the file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(ReadAll(dir_.file("stderr.txt")), "");
    ASSERT_EQ(control->jobs.size(), 1u);
    EXPECT_FALSE(control->jobs[0]->dicomdirFailed);
    EXPECT_TRUE(log.Contains("INFO, dcmmkdir, " + dir_.file("usb") + "/DICOMDIR: 3 errors, 1 warnings in 5 lines"));
    EXPECT_EQ(log.Contains("INFO, dcmmkdir: E: file 2 is no DICOM file"), level == 3);
    EXPECT_EQ(log.Contains("INFO, dcmmkdir: W: one warning"), level == 3);
  }
  LogLevel = 0;
}

TEST_F(JobControlTest, DicomdirMakerThatRunsOutOfTimeFailsTheJob) {
  const std::string maker = dir_.file("slow-maker");
  {
    std::ofstream script(maker);
    // exec makes the sleep take over the shell's process, so ending that process leaves no
    // sleeping child behind.
    script << "#!/bin/sh\n: > \"$6\"\nexec sleep 30\n";  // starts the directory, never ends it
  }
  fs::permissions(maker, fs::perms::owner_all);
  settings_.dicomdirMaker = maker;
  settings_.dicomdirTimeout = std::chrono::milliseconds(300);
  auto control = Controller();
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.31", 1));
  // This limit gives a CD job without any recorder, hence the CDJOB0 in the message below.
  control->limitOverride = kCDLimit;
  const auto started = std::chrono::steady_clock::now();
  control->CreateJobs(View());
  // The maker would sleep for 30 seconds, so finishing within 20 shows that it was ended at its
  // 300 ms limit and not waited for. The wide margin allows for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_EQ(control->jobs.size(), 1u);
  EXPECT_TRUE(control->jobs[0]->dicomdirFailed);
  // The script had already created its file when it was stopped. A half-made directory must not
  // stay in the job folder, where it would look complete.
  EXPECT_FALSE(fs::exists(control->jobs[0]->JobFolder() + "DICOMDIR"));
  EXPECT_TRUE(log_.Contains("ERROR, CommandExec: 258"));
  control->ProcessJobs(View());  // nothing is recorded
  control->ProcessJobs(View());
  EXPECT_TRUE(control->jobs.empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "ERROR, unable to burn job CDJOB0/");
  EXPECT_FALSE(log_.Contains("burned to CD/DVD"));
  ASSERT_EQ(control->studies.size(), 1u);  // to be written again, every image of it
  EXPECT_EQ(control->studies[0]->MediumMark, "N");
  for (const auto& series : control->studies[0]->Series)
    for (const auto& image : series->Images) EXPECT_FALSE(control->InMediumJob(*image));
}

TEST_F(JobControlTest, NoRecorderMeansNoDiscJob) {
  auto control = Controller();
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.41", 1));
  // With neither a pseudo drive nor a limitOverride there is no capacity to plan for, so the study
  // keeps its "N" and does not go to "1".
  control->CreateJobs(View());
  EXPECT_TRUE(control->jobs.empty());
  EXPECT_EQ(control->studies[0]->MediumMark, "N");
}

TEST_F(JobControlTest, AppendableDiscGetsNoJob) {
  // The media type is left at its default, which the log calls DVD+R. For the same reason the
  // tests that name a pseudo drive and set no type get DVDJOB folders.
  settings_.disc.pseudoDrives = {"stdio:" + dir_.file("disc.iso")};
  settings_.disc.pseudoMediaState = kMediaAppendable;
  auto control = Controller();
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.45", 1));
  control->CreateJobs(View());
  EXPECT_TRUE(control->jobs.empty());
  ASSERT_FALSE(status_.empty());
  // The disc has to be blank: one that could still be appended to is turned down with a request to
  // the user, and the state is shown as eight digits.
  EXPECT_EQ(status_.back(), "Insert a Blank Disc, status=00000004");
  EXPECT_TRUE(log_.Contains("ERROR, JobControl::CheckNew, MediaType=DVD+R"));
  EXPECT_TRUE(log_.Contains("ERROR, JobControl::CheckNew, TotalDevices=1"));
}

TEST_F(JobControlTest, DiscJobRecordedToAnImageFile) {
  const std::string image = dir_.file("disc.iso");
  // An earlier, larger image of the same name is replaced, not overwritten in part.
  std::ofstream(image, std::ios::binary) << std::string(8 << 20, '\xFF');
  settings_.disc.pseudoDrives = {"stdio:" + image};
  settings_.disc.pseudoMediaType = 2;  // a CD-R
  std::vector<std::pair<int32_t, BurnProgress>> events;
  // Events can arrive while this thread is in the loop below, so every access to the list takes
  // the lock.
  std::mutex eventsMutex;
  auto control = std::make_unique<JobControl>(
      [&](int32_t action, BurnProgress progress) {
        std::lock_guard lock(eventsMutex);
        events.emplace_back(action, progress);
      },
      dir_.file("program"), settings_);
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.51", 3));
  control->studies.push_back(Study("TWO^B", "1.2.826.0.1.3680043.2.1143.52", 1));
  control->CreateJobs(View());
  EXPECT_NE(std::find(status_.begin(), status_.end(), "Start Burning, Media: CD-R, Size=650000"), status_.end());
  ASSERT_EQ(control->jobs.size(), 1u);
  EXPECT_EQ(control->jobs[0]->folder, "CDJOB0/");
  // At most 600 waits of 50 ms, 30 seconds of sleep in all. The queue also empties when a job is
  // given up, so the empty boxes_ checked afterwards is what tells success from failure.
  for (int tick = 0; tick < 600 && !control->jobs.empty(); ++tick) {
    control->ProcessJobs(View());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(control->jobs.empty());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(log_.Contains("Finished burning the CD"));
  EXPECT_TRUE(log_.Contains("INFO, ID-51, ONE^A, 20240102, burned to CD/DVD"));
  EXPECT_TRUE(control->studies.empty());
  // The job folder is deleted once its disc is written.
  EXPECT_FALSE(fs::exists(dir_.file("program/work/CDJOB0")));
  EXPECT_GT(fs::file_size(image), 300u * 1024);
  // Phases in order, positions growing, the last one "completed".
  std::lock_guard lock(eventsMutex);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().first, 0);
  EXPECT_EQ(events.back().first, 6);
  // Starting from -1 lets a first position of 0 pass. Phases may repeat but not go back, and the
  // position is compared only among events of phase 4.
  int32_t lastAction = 0, lastWritten = -1;
  bool wrote = false;
  for (const auto& [action, progress] : events) {
    EXPECT_GE(action, lastAction);
    lastAction = action;
    if (action == 4) {
      wrote = true;
      EXPECT_GE(progress.LastWrittenLba, lastWritten);
      lastWritten = progress.LastWrittenLba;
      EXPECT_GT(progress.SectorCount, 0);
    }
  }
  // If phase 4 never came, the checks inside the loop would have been skipped unnoticed.
  EXPECT_TRUE(wrote);
  // Nothing of the earlier image is left behind the new one (its track's padding is).
  const std::string written = ReadAll(image);
  // The earlier image was 8 MiB of 0xFF. The new one must be shorter, and a run of 2048 such
  // bytes, the size of one data sector, would be a remainder of the old.
  EXPECT_LT(written.size(), size_t{8} << 20);
  EXPECT_EQ(written.find(std::string(2048, '\xFF')), std::string::npos);
}

// Ticks of the main window's timer until the queue is empty (or a bound is reached).
void RunQueue(JobControl& control, const JobView& view) {
  // The waits add up to 24 seconds at most. Reaching the bound is not reported here; the caller's
  // checks have to show it.
  for (int tick = 0; tick < 1200 && !control.jobs.empty(); ++tick) {
    control.ProcessJobs(view);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST_F(JobControlTest, FailedRecordingIsRetriedTwiceAndNothingIsLoggedAsBurned) {
  // The folder has to exist while the job is made, because a pseudo drive in a missing folder is
  // not accepted as a recorder, as OnlyImageFilesAreRecordedTo shows. It is removed afterwards so
  // that the recording fails and not the planning.
  fs::create_directories(dir_.file("drive"));
  settings_.disc.pseudoDrives = {"stdio:" + dir_.file("drive/disc.iso")};
  auto control = Controller();
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.61", 2));
  control->CreateJobs(View());
  ASSERT_EQ(control->jobs.size(), 1u);
  fs::remove_all(dir_.file("drive"));  // the recorder is gone: every attempt fails
  RunQueue(*control, View());
  ASSERT_TRUE(control->jobs.empty());
  EXPECT_TRUE(log_.Contains("ERROR, Couldn't Burn Job DVDJOB0/, Status=259, try #1"));
  EXPECT_TRUE(log_.Contains("ERROR, Couldn't Burn Job DVDJOB0/, Status=259, try #2"));
  // After two numbered tries the job is given up, which shows as the single message box and not as
  // another try in the log.
  EXPECT_FALSE(log_.Contains("try #3"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "ERROR, unable to burn job DVDJOB0/");
  EXPECT_FALSE(log_.Contains("burned to CD/DVD"));
  EXPECT_FALSE(fs::exists(dir_.file("program/work/DVDJOB0")));
  ASSERT_EQ(control->studies.size(), 1u);
  EXPECT_EQ(control->studies[0]->MediumMark, "N");
  EXPECT_FALSE(control->InMediumJob(*control->studies[0]->Series[0]->Images[0]));
}

TEST_F(JobControlTest, StudyWithAFileThatCouldNotBeCopiedStaysToBeWritten) {
  fs::create_directories(dir_.file("usb"));
  CopyToDrive = true;
  auto control = Controller();
  control->outputDrive = 'E';
  control->outputRoot = dir_.file("usb") + "/";
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.71", 2));
  control->studies.push_back(Study("TWO^B", "1.2.826.0.1.3680043.2.1143.72", 1));
  // The image belongs to the study's tree, so this reference holds to the end only because the
  // study is not taken off the list.
  TImages& lost = *control->studies[0]->Series[0]->Images[1];
  fs::remove(lost.fileName);
  control->CreateJobs(View());
  EXPECT_TRUE(log_.Contains("ERROR, moving file " + lost.fileName));
  RunQueue(*control, View());
  EXPECT_TRUE(log_.Contains("INFO, ID-72, TWO^B, 20240102, copied to drive: E"));
  EXPECT_FALSE(log_.Contains("ONE^A, 20240102, copied to drive"));
  // The two studies part ways here although they share a job: TWO^B is complete and leaves, while
  // ONE^A stays.
  ASSERT_EQ(control->studies.size(), 1u);
  EXPECT_EQ(control->studies[0]->PatientName, "ONE^A");
  EXPECT_EQ(control->studies[0]->MediumMark, "N");
  // InMediumJob separates the images still to be written from those already on the medium: the
  // lost one is free for a new job, its neighbour in the same series is not.
  EXPECT_FALSE(control->InMediumJob(lost));
  EXPECT_TRUE(control->InMediumJob(*control->studies[0]->Series[0]->Images[0]));
}

TEST_F(JobControlTest, StudyOverTwoDiscsIsLoggedWhenItsLastDiscIsWritten) {
  const std::string image = dir_.file("disc.iso");
  settings_.disc.pseudoDrives = {"stdio:" + image};
  auto control = Controller();
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.81", 6));
  // Seven images at a limit that holds about three CT images need at least two discs.
  control->limitOverride = 150;
  control->CreateJobs(View());
  ASSERT_GE(control->jobs.size(), 2u);
  // Taken now because the queue shrinks as discs are closed; it serves below as the number of the
  // last disc.
  const size_t discs = control->jobs.size();
  // Until the first disc is closed: no study logged.
  while (control->jobs.size() == discs) {
    control->ProcessJobs(View());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(log_.Contains("INFO, INSERT Disc #2"));
  // Part of the study is still on the waiting discs, so it must be neither logged as burned nor
  // taken off the list.
  EXPECT_FALSE(log_.Contains("burned to CD/DVD"));
  EXPECT_EQ(control->studies.size(), 1u);
  RunQueue(*control, View());
  EXPECT_TRUE(log_.Contains("INFO, ID-81, ONE^A, 20240102, burned to CD/DVD"));
  // The user is asked for a disc only while jobs remain: with three discs, a request for #4 would
  // be one too many.
  EXPECT_FALSE(log_.Contains("INSERT Disc #" + std::to_string(discs + 1)));
  EXPECT_TRUE(control->studies.empty());
  EXPECT_TRUE(boxes_.empty());
  // Each disc's image is a file of its own: the second did not replace the first.
  EXPECT_GT(fs::file_size(image), 0u);
  // The second disc's file takes its name from the RecorderOfDisc rule: the first keeps disc.iso,
  // the next becomes disc-2.iso.
  EXPECT_GT(fs::file_size(dir_.file("disc-2.iso")), 0u);
  EXPECT_NE(ReadAll(image), ReadAll(dir_.file("disc-2.iso")));
}

// The close of the main window: a recording that is still running (here in the pause
// before the recorder is released) is asked to stop and ends within the bound.
TEST_F(JobControlTest, RunningRecordingsStopWithinTheBound) {
  settings_.disc.pseudoDrives = {"stdio:" + dir_.file("disc.iso")};
  // The long pause holds the recording at a known point, written but not yet ended, so that the
  // stop meets it there every time.
  settings_.burnEndPause = std::chrono::minutes(10);
  // Atomic because the callback sets it while this thread polls it.
  std::atomic<bool> completed{false};
  auto control = std::make_unique<JobControl>([&](int32_t action, BurnProgress) { completed = action == 6; },
                                              dir_.file("program"), settings_);
  control->studies.push_back(Study("ONE^A", "1.2.826.0.1.3680043.2.1143.85", 1));
  control->CreateJobs(View());
  ASSERT_EQ(control->jobs.size(), 1u);
  control->ProcessJobs(View());
  for (int k = 0; k < 1000 && !completed; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(completed);
  // The completed event does not mean that the recording has ended: the job still counts as
  // burning during the pause.
  ASSERT_TRUE(control->jobs[0]->IsBurning());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(control->StopRecordings(std::chrono::seconds(5)));
  // The pause alone would last ten minutes, so returning within five seconds shows that it was cut
  // short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(control->jobs[0]->IsBurning());
  EXPECT_TRUE(control->StopRecordings(std::chrono::seconds(5))) << "nothing left to stop";
}

// The settings file's image recorder: the only recorder, a relative name in the program
// folder; and the files that the discs of a batch are written to.
TEST(MediaSettingsTest, AnImageRecorderOfTheSettingsIsTheOnlyRecorder) {
  test::TempDir dir;
  // Relative recorder names are resolved against this global folder, which is emptied again after
  // the loop.
  platform::SetProgramFolder(dir.folder());
  // An empty ImageRecorder counts the same as none, an absolute path is taken as it is, and the
  // last case shows that section and key are found in small letters too.
  struct Case {
    std::string lines;
    std::vector<std::string> drives;
  };
  const Case cases[] = {
      {"", {}},
      {"[DiscCfg]\nImageRecorder=\n", {}},
      {"[DiscCfg]\nImageRecorder=/srv/images/disc.iso\n", {"stdio:/srv/images/disc.iso"}},
      {"[disccfg]\nimagerecorder=images/disc.iso\n", {"stdio:" + dir.folder() + "images/disc.iso"}},
  };
  for (const Case& c : cases) {
    std::ofstream(dir.file("vrkstation.ini")) << c.lines;
    const MediaSettings settings = ReadMediaSettings(dir.file("vrkstation.ini"));
    EXPECT_EQ(settings.disc.pseudoDrives, c.drives) << c.lines;
    // The list and the scan exclude each other: naming an image recorder turns the search for real
    // drives off, so a batch cannot end up on a disc by accident.
    EXPECT_EQ(settings.disc.scanDrives, c.drives.empty()) << c.lines;
    EXPECT_EQ(RecordsImagesOnly(settings), !c.drives.empty()) << c.lines;
  }
  platform::SetProgramFolder("");
  // The index counts discs from 0 but the names count from 1, so index 1 gives disc-2.iso. The
  // first disc keeps the configured name.
  EXPECT_EQ(RecorderOfDisc("stdio:/a/disc.iso", 0), "stdio:/a/disc.iso");
  EXPECT_EQ(RecorderOfDisc("stdio:/a/disc.iso", 1), "stdio:/a/disc-2.iso");
  // The dot in the folder a.b does not start an extension, so the number goes at the very end. A
  // name without stdio: is a real device and stays the same for every disc.
  EXPECT_EQ(RecorderOfDisc("stdio:/a.b/disc", 2), "stdio:/a.b/disc-3");
  EXPECT_EQ(RecorderOfDisc("/dev/sr0", 1), "/dev/sr0");
}

// A pseudo drive is written only when it is an image file: never a device, a folder or
// a pipe that the settings name by mistake.
TEST(MediaSettingsTest, OnlyImageFilesAreRecordedTo) {
  test::TempDir dir;
  test::LogCapture log;
  std::ofstream(dir.file("old.iso")) << "an earlier image";
  fs::create_directories(dir.file("folder"));
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    // A file that does not exist yet is accepted as long as its folder does, which is why new.iso
    // passes and none/new.iso does not.
    bool target;
  } const cases[] = {{dir.file("old.iso"), true},        {dir.file("new.iso"), true},
                     {dir.file("none/new.iso"), false},  {dir.file("folder"), false},
                     {dir.file("pipe"), false},          {"/dev/null", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsImageFileTarget(c.path), c.target) << c.path;
    DiscSettings settings;
    settings.scanDrives = false;
    settings.pseudoDrives = {"stdio:" + c.path};
    // The check also has to take effect where drives are listed: a refused path is no recorder at
    // all, and the log says why.
    EXPECT_EQ(DiscMaster(settings).Count(), c.target ? 1 : 0) << c.path;
  }
  EXPECT_TRUE(log.Contains("ERROR, DiscMaster, stdio:/dev/null is no image file"));
}

}  // namespace
}  // namespace vrk

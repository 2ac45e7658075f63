/*
 * Runs a Dictation with a fake audio device, a fake prompt and a shell script as its converter,
 * then checks its entries, messages, work folder and stored objects. The fixture receives one
 * object first, so the study that a dictation joins is in the database. Recordings become numbered
 * WAV files in the work folder; Send joins several of them through a list file, converts the
 * result and stores it as a video object. A test that reaches the converter writes the script
 * first, since its body decides how the run ends.
 */
#include "workstation/dictation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dictation_fakes.h"
#include "studydb/store_fixture.h"

namespace vrk {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DictationTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Receive(ObjectAt(1, 1, 1));
    work = ProgramFolder() + "work/";
    std::filesystem::create_directories(work);
    audio.source = ProgramFolder() + "source.wav";
    // 88200 bytes are one second of 16-bit stereo at 22050 Hz (22050 * 2 * 2). Each recording is a
    // copy of this file, so the seconds shown in the entries come from the ticks.
    ASSERT_TRUE(WriteWavFile(audio.source, 22050, 2, std::string(88200, '\1')));
    dictation.studyInstanceUID = kStudy;
    ASSERT_TRUE(dictation.SetUp());
  }

  // One recording of `ticks` tenths of a second.
  void RecordFor(int ticks) {
    ASSERT_TRUE(dictation.Record());
    for (int i = 0; i < ticks; ++i) dictation.Tick();
    dictation.Stop();
  }

  std::vector<std::string> VideoRows() {
    return Rows("SELECT SOPInstanceUID FROM Objects WHERE SOPClassUID = ?", {"1.2.840.10008.5.1.4.1.1.77.1.1.1"});
  }

  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Has to be the study of ObjectAt(1, 1, 1), since Send refuses a study the database does not
  // hold.
  static constexpr const char* kStudy = "1.2.826.0.1.3680043.2.5.1";
  std::string work;
  test::WavFileAudio audio;
  test::AnsweringPrompt prompt;
  // Declared after audio and prompt, which it is built from, so they exist before it and are
  // destroyed after it. The folder is worked out during construction, before SetUp runs, and must
  // equal work.
  Dictation dictation{audio, prompt, ProgramFolder() + "work/"};
};

TEST_F(DictationTest, ARecordingCountsTheTimeRecordedWithoutItsPauses) {
  ASSERT_TRUE(dictation.Record());
  for (int i = 0; i < 25; ++i) dictation.Tick();
  dictation.Pause();
  for (int i = 0; i < 40; ++i) dictation.Tick();
  EXPECT_EQ(dictation.status, "Paused...");
  ASSERT_TRUE(dictation.Record());
  for (int i = 0; i < 12; ++i) dictation.Tick();
  // 25 ticks before the pause and 12 after it make 37, or 3.7 seconds, shown as whole seconds: 3.
  // Had the 40 paused ticks counted, the clock would read 00:07.
  EXPECT_EQ(dictation.ClockText(), "00:03");
  dictation.Stop();
  RecordFor(9);  // under a second
  EXPECT_EQ(dictation.entries, (std::vector<std::string>{"Record1- 3 seconds", "Record2- 0 seconds"}));
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"Record1.wav", "Record2.wav"}));
  EXPECT_EQ(dictation.RecordNumber, 3);
  EXPECT_EQ(dictation.RecordTicks, 0);
  EXPECT_EQ(dictation.status, "Stopped");
}

TEST_F(DictationTest, ThreeRecordingsLessOneDeletedAreJoinedInListOrderAndStoredAsOneVideoObject) {
  test::WriteConverter(ProgramFolder(), test::kWritingConverter);
  RecordFor(10);
  RecordFor(20);
  RecordFor(30);
  dictation.Select(1);
  EXPECT_EQ(dictation.SelectedRecord, "Record2");
  dictation.Delete();
  EXPECT_EQ(dictation.SelectedRecordIndex, -1);  // nothing left selected to delete twice
  dictation.Delete();
  EXPECT_EQ(dictation.entries.size(), 2u);

  ASSERT_TRUE(dictation.Send()) << (prompt.messages.empty() ? "" : prompt.messages.back());
  // Send clears list.txt away, so the copy made by the script is read instead.
  EXPECT_EQ(ReadAll(ProgramFolder() + "list-copy.txt"),
            "file '" + work + "Record1.wav'\r\nfile '" + work + "Record3.wav'\r\n");
  EXPECT_TRUE(WorkFiles().empty());  // recordings, list.txt, finalwav.wav and finalmp4.mp4
  EXPECT_TRUE(dictation.entries.empty());
  ASSERT_EQ(VideoRows().size(), 1u);
  DcmObj stored;
  ASSERT_TRUE(stored.Read(dictation.storedPath));
  EXPECT_EQ(stored.GetString(0x0020, 0x000D), kStudy);
  EXPECT_EQ(stored.GetString(0x0010, 0x0020), "P1");
  EXPECT_EQ(stored.GetString(0x0008, 0x103E), "AUDIO-REPORT");
  EXPECT_EQ(VideoRows().front(), stored.GetString(0x0008, 0x0018) + ";");
}

TEST_F(DictationTest, AFailedSendKeepsTheRecordingsAndStoresNothing) {
  // With one recording nothing is joined and the conversion is the first step to fail; with two
  // the join fails before it. Exit status and output both count: exit 0 without a file fails, and
  // so does a file left by a run that exits with 1.
  const struct {
    const char* name;
    const char* converter;  // empty: none
    int recordings;
    std::string message;
  } cases[] = {
      {"converter fails", "exit 1", 1, "ERROR, Can't convert to MP4\r\nERROR, TVoiceFrm::SaveClick, Can't create finalmp4"},
      {"join fails", "exit 1", 2, "ERROR, can't add WAV files\r\nERROR, TVoiceFrm::SaveClick, Can't create finalmp4"},
      {"converter writes nothing", "exit 0", 1, "ERROR, TVoiceFrm::SaveClick, Can't create finalmp4"},
      {"converter writes half and fails", "printf x > \"$out\"; exit 1", 1,
       "ERROR, Can't convert to MP4\r\nERROR, TVoiceFrm::SaveClick, Can't create finalmp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteConverter(ProgramFolder(), c.converter);
    for (int i = 0; i < c.recordings; ++i) RecordFor(10);
    const std::vector<std::string> before = WorkFiles();
    prompt.messages.clear();
    EXPECT_FALSE(dictation.Send());
    EXPECT_EQ(prompt.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(WorkFiles(), before);  // the recordings, and nothing of the failed run
    EXPECT_EQ(dictation.entries.size(), static_cast<size_t>(c.recordings));
    EXPECT_TRUE(VideoRows().empty());
    // Close erases the recordings and SetUp starts afresh, so the next case counts only its own
    // entries.
    dictation.Close();
    EXPECT_TRUE(WorkFiles().empty());
    dictation.SetUp();
  }
}

TEST_F(DictationTest, AConverterThatDoesNotEndIsKilledAndAnOldOutputIsNeverStored) {
  // exec puts sleep in the shell's own process, so killing that process ends the sleep too. The
  // limit is 300 ms and the check allows 20 seconds, well under the 30 that a run without the kill
  // would take.
  test::WriteConverter(ProgramFolder(), "exec sleep 30");
  RecordFor(10);
  std::ofstream(work + "finalmp4.mp4") << "left by an earlier run";
  std::string message;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(MakeDictationMP4(work, {"Record1"}, std::chrono::milliseconds(300), message));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(message, "ERROR, Can't convert to MP4\r\nERROR, TVoiceFrm::SaveClick, Can't create finalmp4");
  EXPECT_FALSE(std::filesystem::exists(work + "finalmp4.mp4"));
  EXPECT_TRUE(std::filesystem::exists(work + "Record1.wav"));
}

TEST_F(DictationTest, ADictationOfAStudyThatIsNotStoredIsRefused) {
  // The converter works here, so the refusal comes from the unknown study; the count of 1 below
  // shows that no study row was made for it.
  test::WriteConverter(ProgramFolder(), test::kWritingConverter);
  dictation.studyInstanceUID = "1.2.3.4.5.6.7";
  RecordFor(10);
  EXPECT_FALSE(dictation.Send());
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0], "ERROR, TVoiceFrm::SaveClick, can't find the study 1.2.3.4.5.6.7");
  EXPECT_TRUE(VideoRows().empty());
  EXPECT_EQ(Count("Study"), 1u);
}

TEST_F(DictationTest, EmptyListsSendAndCancelWithoutAsking) {
  test::WriteConverter(ProgramFolder(), test::kWritingConverter);
  EXPECT_TRUE(dictation.Send());
  EXPECT_FALSE(dictation.Cancel());
  EXPECT_TRUE(prompt.messages.empty());
  // Each run of the script appends to calls.txt, so its absence shows the converter was not
  // started.
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "calls.txt"));
}

TEST_F(DictationTest, CancelAsksBeforeErasingTheRecordings) {
  RecordFor(10);
  prompt.answers = {false, true};
  EXPECT_FALSE(dictation.Cancel());
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"Record1.wav"});
  EXPECT_TRUE(dictation.Cancel());
  EXPECT_EQ(prompt.messages.back(), "WARNING: All Recordings will be erased\r\nProceed?");
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(DictationTest, ARecordingThatCannotBeSavedIsNotListedAndItsNumberIsNotReused) {
  audio.saves = false;
  RecordFor(10);
  EXPECT_TRUE(dictation.entries.empty());
  EXPECT_EQ(prompt.messages, std::vector<std::string>{"ERROR, recording WAV: " + work + "Record1.wav"});
  audio.saves = true;
  RecordFor(10);
  // The failed save used up number 1; 10 ticks make 1 second.
  EXPECT_EQ(dictation.entries, std::vector<std::string>{"Record2- 1 seconds"});
}

TEST_F(DictationTest, AMicrophoneThatCannotBeOpenedIsReportedAtSetUp) {
  audio.opens = false;
  dictation.Close();
  EXPECT_TRUE(dictation.VoiceSetupPending);
  EXPECT_FALSE(dictation.SetUp());
  EXPECT_EQ(prompt.messages,
            std::vector<std::string>{"Another application is using the microphone\r\nPlease close it and try again"});
}

TEST_F(DictationTest, TheJoinListQuotesPathsSoThatNoNameEndsItsLine) {
  // A program folder whose name holds a quote and a blank.
  const std::string odd = ProgramFolder() + "it's here/";
  std::filesystem::create_directories(odd + "work");
  test::WriteConverter(ProgramFolder(), test::kWritingConverter);
  for (const char* name : {"Record1", "Record2"}) ASSERT_TRUE(WriteWavFile(odd + "work/" + name + ".wav", 22050, 2, "ab"));
  std::string message;
  ASSERT_TRUE(MakeDictationMP4(odd + "work/", {"Record1", "Record2"}, std::chrono::seconds(30), message));
  // Inside single quotes a quote is written by closing them, adding an escaped quote and opening
  // them again, so it's becomes it'\''s; the blank needs nothing.
  EXPECT_EQ(ReadAll(ProgramFolder() + "list-copy.txt"),
            "file '" + ProgramFolder() + "it'\\''s here/work/Record1.wav'\r\nfile '" + ProgramFolder() +
                "it'\\''s here/work/Record2.wav'\r\n");
}

TEST(WavFileTest, HeaderDescribesWholeSampleFrames) {
  test::TempDir dir;
  // A frame is 2 bytes per channel, and a part frame at the end is dropped: 11 mono bytes keep 10,
  // 7 stereo bytes keep 4.
  const struct {
    int rate, channels;
    size_t bytes, kept;
  } cases[] = {{22050, 2, 88200, 88200}, {44100, 1, 11, 10}, {22050, 2, 7, 4}};
  for (const auto& c : cases) {
    const std::string path = dir.file("a.wav");
    ASSERT_TRUE(WriteWavFile(path, c.rate, c.channels, std::string(c.bytes, '\x7f')));
    const std::string wav = ReadAll(path);
    ASSERT_EQ(wav.size(), 44 + c.kept);
    // Reads an n-byte little-endian number from its highest byte down: the bytes 22 56 hex give
    // 0x5622, or 22050. The cast to uint8_t stops a byte above 0x7f from being sign-extended where
    // char is signed.
    auto le = [&wav](size_t at, int n) {
      uint32_t v = 0;
      for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(wav[at + i]);
      return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the samples.
    EXPECT_EQ(le(4, 4), 36 + c.kept);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(20, 2), 1u);
    EXPECT_EQ(le(22, 2), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(le(24, 4), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(le(28, 4), static_cast<uint32_t>(c.rate * c.channels * 2));
    EXPECT_EQ(le(32, 2), static_cast<uint32_t>(c.channels * 2));
    EXPECT_EQ(le(34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le(40, 4), c.kept);
  }
}

}  // namespace
}  // namespace vrk

// The report editor's and the dictation's stored objects against independent tools: a
// report written for a corpus study, then amended, read by dsrdump with the same text;
// a dictation recorded from a WAV file, converted by the real ffmpeg, read by ffprobe
// and dciodvfy, and sent to storescp by our storage service user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/text_helpers.h"
#include "interop/net/dcmtk_peer.h"
#include "net/service_user.h"
#include "platform/process.h"
#include "studydb/store_fixture.h"
#include "support/python_oracle.h"
#include "tools/tool_study.h"
#include "workstation/dictation.h"
#include "workstation/dictation_fakes.h"
#include "workstation/report_editor.h"

namespace vrk {
namespace {

const std::string kCorpus = VRK_PYDICOM_CORPUS;

bool Have(const char* program) { return !platform::FindProgram(program).path.empty(); }

// What a tool writes to its standard output (and error). The one launcher does not
// collect output, so python3 runs the tool (from the argument vector, no shell) and
// writes what it printed to the answer file.
std::string Output(const std::vector<std::string>& argv) {
  static const char* kRunTool =
      "import subprocess, sys\n"
      "r = subprocess.run(sys.argv[2:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)\n"
      "open(sys.argv[1], 'wb').write(r.stdout)\n";
  return test::AskPython(kRunTool, argv).value_or("");
}

class StoredObjectsInterop : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    DcmObj corpus;
    ASSERT_TRUE(corpus.Read(kCorpus + "/CT_small.dcm"));
    ASSERT_TRUE(test::ReceiveObject(corpus, "STORESCU").accepted);
    ASSERT_TRUE(tools::StudyOf(kCorpus + "/CT_small.dcm", study));
  }
  DCMStudy study;
};

// dsrdump's text of the report's "Report Text" item, unescaped as it prints it.
std::string DsrdumpReportText(const std::string& path) {
  const std::string out = Output({"dsrdump", "+Pc", "+Pl", "-Ee", path});
  const std::string marker = "Report Text\")=\"";
  const size_t at = out.find(marker);
  if (at == std::string::npos) return out;
  const size_t end = out.find("\">\n", at + marker.size());
  return out.substr(at + marker.size(), end == std::string::npos ? std::string::npos : end - at - marker.size());
}

TEST_F(StoredObjectsInterop, AReportAndItsAmendmentReadInDsrdump) {
  if (!Have("dsrdump")) GTEST_SKIP() << "dsrdump is not installed";
  ReportEditor editor;
  editor.HandOver(study, "", 0);
  editor.Load();
  std::string path;
  ASSERT_EQ(editor.Save("Findings: no acute change.", &path), ReportEditor::SaveResult::kStored);
  EXPECT_EQ(DsrdumpReportText(path), "Findings: no acute change.");
  EXPECT_NE(Output({"dsrdump", path}).find("UNVERIFIED"), std::string::npos);

  editor.HandOver(study, path, 0);
  editor.Load();
  EXPECT_EQ(editor.EditText(), "Findings: no acute change.");
  std::string amended;
  ASSERT_EQ(editor.Save("Findings: no acute change. Amended.", &amended), ReportEditor::SaveResult::kStored);
  EXPECT_EQ(amended, path);
  EXPECT_EQ(DsrdumpReportText(path), "Findings: no acute change. Amended.");
  if (Have("dciodvfy")) {
    const std::string out = Output({"dciodvfy", path});
    EXPECT_EQ(out.find("Error -"), std::string::npos) << out;
  }
}

TEST_F(StoredObjectsInterop, ADictationBecomesAVideoObjectThatPeersRead) {
  for (const char* tool : {"ffmpeg", "ffprobe", "dcmdump", "dciodvfy", "storescp"})
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string wav = ProgramFolder() + "dictated.wav";
  ASSERT_EQ(platform::RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "sine=frequency=300:duration=2", "-ac", "2", "-ar", "22050", "-c:a",
                                  "pcm_s16le", wav, "-y"},
                                 std::chrono::seconds(60))
                .exitStatus,
            0);
  test::WavFileAudio audio(wav);
  test::AnsweringPrompt prompt;
  Dictation dictation(audio, prompt, ProgramFolder() + "work/");
  dictation.studyInstanceUID = study.StudyInstanceUID;
  ASSERT_TRUE(dictation.SetUp());
  for (int recording = 0; recording < 2; ++recording) {
    ASSERT_TRUE(dictation.Record());
    for (int tick = 0; tick < 20; ++tick) dictation.Tick();
    dictation.Stop();
  }
  ASSERT_TRUE(dictation.Send()) << (prompt.messages.empty() ? "" : prompt.messages.back());
  const std::string stored = dictation.storedPath;

  // The MP4 as dcmdump +W writes it out: sound and picture, as long as both recordings.
  const std::string raw = ProgramFolder() + "raw";
  std::filesystem::create_directories(raw);
  Output({"dcmdump", "+W", raw, stored});
  std::string mp4;
  for (const auto& entry : std::filesystem::directory_iterator(raw))
    if (entry.file_size() > 0) mp4 = entry.path().string();
  ASSERT_FALSE(mp4.empty());
  const std::string probe = Output({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,profile",
                                    "-show_entries", "format=duration", "-of", "compact", mp4});
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=h264|profile=High"), std::string::npos) << probe;
  const size_t duration = probe.find("format|duration=");
  ASSERT_NE(duration, std::string::npos) << probe;
  EXPECT_NEAR(std::stod(probe.substr(duration + 16)), 4.0, 0.3);

  // dciodvfy: no error but the modality that keeps voice notes out of the image series.
  std::istringstream lines(Output({"dciodvfy", stored}));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Error") != std::string::npos) {
      EXPECT_NE(line.find("<AU>"), std::string::npos) << line;
    }
  }

  // Our storage service user sends it to storescp.
  test::TempDir received;
  test::DcmtkPeer storescp(received, "storescp");
  std::string port;
  ASSERT_TRUE(storescp.StartListening(
      [&](const std::string& chosen) {
        return std::vector<std::string>{"storescp", "-aet", "STORESCP", "+xn", "-od", received.path().string(), chosen};
      },
      port));
  DcmObj video;
  ASSERT_TRUE(video.Read(stored));
  const std::string sopClass = video.GetString(0x0008, 0x0016);
  PDU_Service pdu;
  bool open = false;
  for (int attempt = 0; attempt < 50 && !open; ++attempt) {
    open = OpenStorageAssociation(&pdu, "VRK", "STORESCP", "127.0.0.1", port, {{sopClass, video.transferSyntax}}, 20);
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(open);
  ASSERT_EQ(WriteStoreRQ(&pdu, video, sopClass), 0);
  EXPECT_EQ(ReadStoreRSP(&pdu), 0);
  pdu.Close();
  storescp.Stop();
  EXPECT_TRUE(storescp.Logged("Received Store Request")) << storescp.Log();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(received.path()))
    files += entry.path().extension() != ".log" && entry.path().extension() != ".cfg";
  EXPECT_EQ(files, 1) << storescp.Log();
}

}  // namespace
}  // namespace vrk

// The disc viewer's folder as the build makes it for the medium jobs: the program, its
// manual, and the libraries a plain desktop lacks, found inside the folder; and the
// copied program starting from there.
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFolder = VRK_VIEWER_FOLDER;

std::string RunTool(const QString& program, const QStringList& arguments, const QStringList& environment = {}) {
  QProcess process;
  QStringList variables = QProcess::systemEnvironment();
  variables << environment;
  process.setEnvironment(variables);
  process.start(program, arguments);
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
  }
  return (process.readAllStandardOutput() + process.readAllStandardError()).toStdString();
}

TEST(ViewerFolderTest, LddResolvesQtAndTheCodecsInsideTheFolder) {
  ASSERT_TRUE(fs::exists(kFolder / "vrkdisc"));
  const std::string ldd = RunTool("ldd", {QString::fromStdString((kFolder / "vrkdisc").string())});
  EXPECT_EQ(ldd.find("not found"), std::string::npos) << ldd;
  int qt = 0, codecs = 0;
  std::istringstream lines(ldd);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, std::regex(R"((\S+) => (\S+))"))) continue;
    const std::string name = match[1], path = match[2];
    const bool lacking = name.starts_with("libQt6") || name.starts_with("libjpeg") ||
                         name.starts_with("libopenjp2") || name.starts_with("libicu");
    if (!lacking) continue;
    EXPECT_EQ(path.rfind((kFolder / "lib").string() + "/", 0), 0u) << line;
    qt += name.starts_with("libQt6");
    codecs += name.starts_with("libjpeg") || name.starts_with("libopenjp2");
  }
  EXPECT_GE(qt, 3) << ldd;  // Core, Gui, Widgets at least
  EXPECT_GE(codecs, 1) << ldd;
  // The platform plugins' own libraries (xcb's Qt part among them) are there too.
  for (const char* plugin : {"plugins/platforms/libqxcb.so", "plugins/platforms/libqoffscreen.so"}) {
    ASSERT_TRUE(fs::exists(kFolder / plugin)) << plugin;
  }
  EXPECT_TRUE(fs::exists(kFolder / "lib" / "libQt6XcbQpa.so.6"));
  // Nothing of the workstation's own services travels with the viewer.
  for (const char* absent : {"libburn", "libisofs", "libhpdf", "libssl"})
    EXPECT_EQ(ldd.find(absent), std::string::npos) << absent;
}

TEST(ViewerFolderTest, TheManualIsAPdf) {
  std::ifstream manual(kFolder / "UserManual.pdf", std::ios::binary);
  std::string head(5, '\0');
  manual.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  EXPECT_GT(fs::file_size(kFolder / "UserManual.pdf"), 1000u);
}

TEST(ViewerFolderTest, TheCopiedProgramStartsOffscreenFromItsFolder) {
  vrk::test::TempDir dir;
  const fs::path copy = dir.path() / "viewer";
  fs::copy(kFolder, copy, fs::copy_options::recursive);
  fs::create_directories(dir.path() / "medium");
  std::ofstream(dir.file("medium/DICOMDIR")) << "no DICOM file";
  // Started on a medium whose DICOMDIR is no DICOM file: the message of the program
  // that runs, with the Qt of its folder (QT_DEBUG_PLUGINS names the plugin loaded).
  QProcess process;
  QStringList environment = QProcess::systemEnvironment();
  environment << "QT_QPA_PLATFORM=offscreen" << "QT_DEBUG_PLUGINS=1" << "LD_LIBRARY_PATH=";
  process.setEnvironment(environment);
  process.setWorkingDirectory(QString::fromStdString(dir.folder()));
  process.start(QString::fromStdString((copy / "vrkdisc").string()), {QString::fromStdString(dir.file("medium"))});
  ASSERT_TRUE(process.waitForStarted(10000));
  std::string output;
  for (int k = 0; k < 100 && output.find("Archivo no es DICOM") == std::string::npos; ++k) {
    process.waitForReadyRead(200);
    output += process.readAllStandardError().toStdString() + process.readAllStandardOutput().toStdString();
  }
  EXPECT_NE(output.find("Archivo no es DICOM"), std::string::npos) << output;
  EXPECT_EQ(process.state(), QProcess::Running) << output;
  EXPECT_NE(output.find((copy / "plugins/platforms").string()), std::string::npos) << output;
  process.kill();
  process.waitForFinished();
}

}  // namespace

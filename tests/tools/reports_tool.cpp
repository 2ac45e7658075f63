// A test driver over the reports library, for the interop tests. Commands that store
// objects work in the program folder given, whose database is made when missing; the
// study of a new object is the study of a DICOM file given.
//   vrk_reports_tool report <program folder> <study file> <text file> <observer> <complete 0|1> [<SOP UID>]
//       builds the report object with Text2SR and stores it:
//       "stored <TAB> path <TAB> SOP Instance UID <TAB> Series Instance UID" or "failed"
//   vrk_reports_tool video <program folder> <study file> <mp4 file>
//       wraps the MP4 file as a video object and stores it (same output)
//   vrk_reports_tool bulk <program folder> <study file> <count> <mp4 file>
//       makes and stores `count` reports and `count` video objects, one line each
//   vrk_reports_tool srtext <file>
//       the structured report read: "header <TAB> name <TAB> value" lines,
//       "container <TAB> title", "item <TAB> type <TAB> name <TAB> value <TAB> units
//       <TAB> text" (texts with "\r" and "\n" written as \r and \n), then "text" and
//       the report text as ToText gives it, and "editing" and the text with labels off
//   vrk_reports_tool pdf <report file> <pdf file> [<template> [<header image> [<footer image>]]]
//       renders the report as a PDF: "pdf <TAB> bytes" or "failed"
//   vrk_reports_tool pages <report file> <png prefix> [<program folder>]
//       reads the object as an image, a structured report as its pages (with the
//       templates of the program folder given), and saves each frame as
//       <png prefix>-<n>.png: "pages <TAB> frames <TAB> columns <TAB> rows"
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "display/numeric_locale.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "reports/mp4_dicom.h"
#include "reports/pdf_doc.h"
#include "reports/report_template.h"
#include "reports/sr_image.h"
#include "reports/sr_text.h"
#include "reports/study_report.h"
#include "studydb/schema.h"
#include "studydb/self_made_object.h"
#include "studydb/study_tree.h"
#include "tool_study.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!vrk::platform::ReadWholeFile(path, bytes, error)) std::fprintf(stderr, "cannot read %s\n", path.c_str());
  return bytes;
}

using vrk::tools::StudyOf;
using vrk::tools::UseProgramFolder;

void Stored(bool stored, const std::string& path, vrk::DcmObj& ds) {
  if (!stored) {
    std::printf("failed\n");
    return;
  }
  std::printf("stored\t%s\t%s\t%s\n", path.c_str(), ds.GetString(0x0008, 0x0018).c_str(),
              ds.GetString(0x0020, 0x000E).c_str());
}

bool StoreReport(const vrk::DCMStudy& study, const std::string& text, const std::string& observer,
                 bool complete, std::string sop) {
  vrk::DcmObj report;
  const bool rewrite = !sop.empty();
  if (!vrk::Text2SR(study, report, text, observer, complete, sop)) {
    std::printf("failed\n");
    return false;
  }
  std::string path;
  const bool stored = vrk::StoreSelfMadeObject(
      report, "FROMREPORT", rewrite ? vrk::SelfMadeWrite::ReplaceOwn : vrk::SelfMadeWrite::NewObject, &path);
  Stored(stored, path, report);
  return stored;
}

bool StoreVideo(const vrk::DCMStudy& study, const std::vector<uint8_t>& mp4) {
  vrk::DcmObj video;
  std::string path;
  const bool stored = vrk::MP42DICOM(mp4, study, video) &&
                      vrk::StoreSelfMadeObject(video, "VRK", vrk::SelfMadeWrite::NewObject, &path);
  Stored(stored, path, video);
  return stored;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

int SRTextDump(const std::string& file) {
  vrk::DcmObj ds;
  if (!ds.Read(file)) return 1;
  vrk::SRText reader;
  const std::string text = reader.ToText(ds);
  const std::pair<const char*, const std::string*> header[] = {
      {"reportDate", &reader.reportDate}, {"reportTime", &reader.reportTime},
      {"studyDate", &reader.studyDate}, {"patientName", &reader.patientName},
      {"patientID", &reader.patientID}, {"patientBirthDate", &reader.patientBirthDate},
      {"patientSex", &reader.patientSex}, {"accessionNumber", &reader.accessionNumber},
      {"referringPhysician", &reader.referringPhysician}, {"studyDescription", &reader.studyDescription},
      {"observerName", &reader.observerName}};
  for (const auto& [name, value] : header) std::printf("header\t%s\t%s\n", name, Escaped(*value).c_str());
  std::printf("header\tcomplete\t%d\n", reader.complete ? 1 : 0);
  for (const auto& container : reader.containers) {
    std::printf("container\t%s\n", container->title.c_str());
    for (const auto& p : container->parameters)
      std::printf("item\t%s\t%s\t%s\t%s\t%s\n", p->valueType.c_str(), p->name.c_str(), p->value.c_str(),
                  p->units.c_str(), Escaped(p->text).c_str());
  }
  vrk::SRText editing;
  std::printf("text\n%s", text.c_str());
  std::printf("editing\n%s", editing.ToText(ds, false).c_str());
  return 0;
}

int Pdf(const std::vector<std::string>& args) {
  vrk::DcmObj ds;
  if (!ds.Read(args[0])) return 1;
  vrk::ReportTemplate model;
  if (args.size() > 2) model.Load(args[2]);
  if (args.size() > 3 && !args[3].empty()) model.ReportHeader = {args[3], "", true};
  if (args.size() > 4 && !args[4].empty()) model.ReportFooter = {args[4], "", true};
  if (!model.ReadSR(ds)) return 1;
  std::vector<uint8_t> pdf;
  vrk::PDFDoc document;
  if (!document.Create(model, pdf)) {
    std::printf("failed\n");
    return 1;
  }
  std::ofstream(args[1], std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()),
                                                   static_cast<std::streamsize>(pdf.size()));
  std::printf("pdf\t%zu\n", pdf.size());
  return 0;
}

int Pages(const std::string& file, const std::string& prefix) {
  vrk::DcmObj ds;
  if (!ds.Read(file)) return 1;
  vrk::TImages image;
  vrk::InstallReportDrawers(vrk::ReportImageVariant::kWorkstation);
  image.Read(ds);
  for (size_t k = 0; k < image.LFrames.size(); ++k) {
    QImage frame(image.columns, image.rows, QImage::Format_RGB888);
    const size_t row = size_t{image.columns} * 3;
    for (int y = 0; y < image.rows; ++y) std::memcpy(frame.scanLine(y), &image.LFrames[k][row * y], row);
    frame.save(QString::fromStdString(prefix + "-" + std::to_string(k + 1) + ".png"), "PNG");
  }
  std::printf("pages\t%zu\t%d\t%d\n", image.LFrames.size(), image.columns, image.rows);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (const char* log = std::getenv("VRK_TEST_LOG")) vrk::SetLogTarget(log, "", "");
  if (command == "srtext") return SRTextDump(args[0]);
  if (command == "pdf" && args.size() >= 2) return Pdf(args);
  if (command == "pages" && args.size() >= 2) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);  // fonts for the pages' text
    vrk::KeepNumbersInTheCLocale();
    if (args.size() > 2) vrk::platform::SetProgramFolder(args[2]);
    return Pages(args[0], args[1]);
  }
  UseProgramFolder(args[0]);
  vrk::DCMStudy study;
  if (args.size() < 3 || !StudyOf(args[1], study)) return 2;
  if (command == "report" && args.size() >= 5) {
    std::ifstream in(args[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return StoreReport(study, text, args[3], args[4] == "1", args.size() > 5 ? args[5] : "") ? 0 : 1;
  }
  if (command == "video") return StoreVideo(study, ReadBytes(args[2])) ? 0 : 1;
  if (command == "bulk" && args.size() >= 4) {
    const int count = std::stoi(args[2]);
    const std::vector<uint8_t> mp4 = ReadBytes(args[3]);
    bool all = true;
    for (int i = 0; i < count; ++i) {
      all = StoreReport(study, "Report " + std::to_string(i), "OBSERVER^ONE", i % 2 == 0, "") && all;
      all = StoreVideo(study, mp4) && all;
    }
    return all ? 0 : 1;
  }
  return 2;
}

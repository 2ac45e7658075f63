// A test driver over the data set code, for the interop tests:
//   vrk_dcmtool list <file>            the top-level elements: "GGGG,EEEE VR LENGTH"
//   vrk_dcmtool resave <in> <out> [ts] read and save again (optionally relabelled)
//   vrk_dcmtool dump <file>            the header listing, one line per element
//   vrk_dcmtool frame <file> <n> <out> frame n as the viewer reads it, raw, into <out>
//   vrk_dcmtool reduced <file> <min side> <out>  frame 0 decoded no smaller than min side
//                                      on its larger side where the codec allows
//   vrk_dcmtool convert <in> <out> <ts> convert to a transfer syntax and save
// Exit status 0 on success, 1 when the file could not be read or written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/nesting.h"

namespace {

bool ReadAny(vrk::DcmObj& ds, const std::string& path, bool& headerless) {
  headerless = false;
  if (ds.Read(path)) return true;
  vrk::DcmObj raw;
  if (!raw.ReadRaw(path)) return false;
  headerless = true;
  ds.tags = std::move(raw.tags);
  ds.transferSyntax = raw.transferSyntax;
  ds.explicitVR = raw.explicitVR;
  return true;
}

int List(const std::string& path) {
  vrk::DcmObj ds;
  bool headerless = false;
  bool ok = ReadAny(ds, path, headerless);
  std::printf("status %s\n", ok ? (headerless ? "headerless" : "ok") : "failed");
  std::printf("transfer-syntax %s\n", ds.transferSyntax.c_str());
  for (const auto& e : vrk::NestedElements(ds)) {
    const vrk::DcmTag& t = *e.tag;
    if (e.step.TopLevel() && t.group != 0xFFFE)
      std::printf("%04X,%04X %s %u\n", t.group, t.element, t.vr.empty() ? "--" : t.vr.c_str(),
                  t.length);
  }
  return ok ? 0 : 1;
}

int Dump(const std::string& path) {
  vrk::DcmObj ds;
  bool headerless = false;
  if (!ReadAny(ds, path, headerless)) return 1;
  std::printf("transfer-syntax %s\n", ds.transferSyntax.c_str());
  std::vector<std::string> lines;
  ds.Dump(lines, 0);
  for (auto line : lines) {
    // one output line per element, whatever the values hold
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

// Frame `index` decoded whole (minSide 0) or reduced, written raw into `out`.
int Frame(const std::string& path, uint32_t index, const std::string& out, uint32_t minSide = 0) {
  vrk::DcmObj ds;
  int64_t offset = 0;
  if (!vrk::GetDICOMHeader(path, ds, offset)) return 1;
  vrk::TImages image;
  image.fileName = path;
  image.pixelDataOffset = offset;
  image.Read(ds);
  bool read = minSide == 0 ? vrk::GetDICOMFrame(image, index) : vrk::GetDICOMFrameReduced(image, index, minSide);
  std::printf("frames %d rows %u columns %u bits %u colour %d\n", image.numberOfFrames, image.rows,
              image.columns, image.bitsAllocated, image.colour ? 1 : 0);
  if (!read || image.LFrames.empty()) return 1;
  std::ofstream file(out, std::ios::binary);
  const auto& frame = image.LFrames.back();
  file.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  return file ? 0 : 1;
}

int Convert(const std::string& in, const std::string& out, const std::string& ts) {
  vrk::DcmObj ds;
  bool headerless = false;
  if (!ReadAny(ds, in, headerless)) return 1;
  if (!ds.ConvertTransferSyntax(ts)) {
    std::fprintf(stderr, "conversion to %s refused\n", ts.c_str());
    return 3;
  }
  return ds.Save(out, ds.GetString(0x0008, 0x0016), ds.GetString(0x0008, 0x0018)) ? 0 : 1;
}

int Resave(const std::string& in, const std::string& out, const std::string& ts) {
  vrk::DcmObj ds;
  bool headerless = false;
  if (!ReadAny(ds, in, headerless)) return 1;
  // Relabelled only: saving encodes the data set as the new syntax says.
  if (!ts.empty()) ds.transferSyntax = ts;
  return ds.Save(out, ds.GetString(0x0008, 0x0016), ds.GetString(0x0008, 0x0018)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("VRK_TEST_LOG")) vrk::SetLogTarget(log, "", "");
  if (argc == 3 && std::strcmp(argv[1], "list") == 0) return List(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "convert") == 0) return Convert(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "frame") == 0)
    return Frame(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "reduced") == 0)
    return Frame(argv[2], 0, argv[4], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "resave") == 0)
    return Resave(argv[2], argv[3], argc == 5 ? argv[4] : "");
  std::fprintf(stderr, "usage: vrk_dcmtool list|dump <file> | frame <file> <n> <out> | reduced <file> <side> <out> | resave <in> <out> [ts] |"
               " convert <in> <out> <ts>\n");
  return 2;
}

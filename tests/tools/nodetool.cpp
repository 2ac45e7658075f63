// A test driver over the archive node, for the interop tests and the benchmark:
//   vrk_nodetool listen <program folder> [compression] [log level]
//       makes the study database when missing, starts the listener (AE title "VRK") on
//       127.0.0.1 and a free port, prints "PORT <n>", and serves until its standard
//       input closes or it gets SIGTERM; then stops within a bound. Its log is
//       <program folder>/logs/node.log.
//   vrk_nodetool send <port> <count> <first number> [kilobytes]
//       sends <count> CT objects of about <kilobytes> (default 64) on one association,
//       printing "STORED <SOP Instance UID>" as soon as each is answered with success
//   vrk_nodetool sendfiles <port> <file>...
//       sends the files on one association as our storage client proposes it (every
//       transfer syntax the files are held in, by SOP class), printing
//       "STATUS <SOP Instance UID> <status>" for each (negative: not sent, -10 minus
//       the write's result)
//   vrk_nodetool make <folder> <count> <first number> [kilobytes]
//       writes the same CT objects as Part 10 files <folder>/<number>.dcm (the store
//       benchmark sends them with storescu)
//   vrk_nodetool check <program folder>
//       cleans up after interrupted stores as a start does, then checks that index and
//       files agree: every Objects row has its file, every .dcm file of the image store
//       has its row, no pending row or temporary file is left. Prints "rows <n> files
//       <n>" and one line per disagreement; exit 1 when there is any.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "core/text_helpers.h"
#include "net/server_thread.h"
#include "net/service_user.h"
#include "platform/program_folder.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/store_pipeline.h"

namespace {

namespace fs = std::filesystem;
using namespace vrk;

std::atomic<bool> terminated{false};

void OnTerminate(int) { terminated = true; }

void UseFolder(const std::string& folder) {
  platform::SetProgramFolder(folder);
  fs::create_directories(folder + "logs");
  SetLogTarget(folder + "logs/node.log", "", "");
  if (!fs::exists(folder + "database/zelvanipacs.db")) CreateDB();
}

int Listen(const std::string& folder, int compression, int logLevel) {
  UseFolder(folder);
  LogLevel = logLevel;
  ScpSetup setup = DefaultScpSetup();
  setup.compression = compression;
  SetScpSetup(setup);
  signal(SIGTERM, OnTerminate);
  signal(SIGPIPE, SIG_IGN);
  ServerThread listener("VRK", "0");
  std::string error;
  if (!listener.StartOnLoopback(error)) {
    std::cerr << error << "\n";
    return 2;
  }
  std::cout << "PORT " << listener.ListeningPort() << std::endl;
  while (!terminated) {
    pollfd input{0, POLLIN, 0};
    if (poll(&input, 1, 200) > 0) {
      char byte;
      if (read(0, &byte, 1) <= 0) break;
    }
  }
  return listener.Stop(std::chrono::seconds(5)) ? 0 : 1;
}

DcmObj MakeObject(int number, int kilobytes) {
  DcmObj ds;
  const std::string study = "1.2.826.0.1.3680043.9.7.100." + std::to_string(number / 100);
  const std::string series = study + ".1";
  ds.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
  ds.SetTag(0x0008, 0x0018, series + "." + std::to_string(number));
  ds.SetTag(0x0008, 0x0020, "20240102");
  ds.SetTag(0x0008, 0x0060, "CT");
  ds.SetTag(0x0010, 0x0010, "LOAD^TEST");
  ds.SetTag(0x0010, 0x0020, "LOAD" + std::to_string(number / 100));
  ds.SetTag(0x0020, 0x000D, study);
  ds.SetTag(0x0020, 0x000E, series);
  ds.SetTag(0x0020, 0x0011, "1");
  ds.SetTag(0x0020, 0x0013, std::to_string(number));
  const uint16_t side = static_cast<uint16_t>(std::max(8.0, std::sqrt(kilobytes * 512.0)));
  ds.SetTag(0x0028, 0x0004, "MONOCHROME2");
  for (auto [element, value] : {std::pair<uint16_t, uint16_t>{0x0002, 1}, {0x0010, side}, {0x0011, side},
                                {0x0100, 16}, {0x0101, 12}, {0x0102, 11}, {0x0103, 0}})
    ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, element, value)));
  std::vector<uint8_t> pixels(size_t{side} * side * 2, static_cast<uint8_t>(number));
  ds.InsertTag(std::make_unique<DcmTag>(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()), pixels.data(), "OW"));
  ds.transferSyntax = "1.2.840.10008.1.2.1";
  ds.explicitVR = true;
  return ds;
}

int Send(const std::string& port, int count, int first, int kilobytes) {
  PDU_Service pdu;
  if (!OpenStorageAssociation(&pdu, "SENDER", "VRK", "127.0.0.1", port,
                              {{"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.1.2.1"}}, 30))
    return 2;
  for (int i = 0; i < count; ++i) {
    DcmObj ds = MakeObject(first + i, kilobytes);
    const std::string sop = ds.GetString(0x0008, 0x0018);
    if (WriteStoreRQ(&pdu, ds, "1.2.840.10008.5.1.4.1.1.2") != 0) return 1;
    if (ReadStoreRSP(&pdu) != 0) return 1;
    std::cout << "STORED " << sop << std::endl;
  }
  pdu.Close();
  return 0;
}

int SendFiles(const std::string& port, const std::vector<std::string>& files) {
  std::vector<StorageObjectKind> kinds;
  for (const std::string& file : files) {
    DcmObj header;
    if (!ReadHeader(header, file)) {
      std::cerr << "cannot read " << file << "\n";
      return 2;
    }
    kinds.push_back({Trim(header.GetString(0x0008, 0x0016)), header.transferSyntax});
  }
  PDU_Service pdu;
  if (!OpenStorageAssociation(&pdu, "SENDER", "VRK", "127.0.0.1", port, kinds, 30)) return 2;
  int failed = 0;
  for (const std::string& file : files) {
    DcmObj ds;
    if (!ds.Read(file)) return 2;
    const std::string sop = Trim(ds.GetString(0x0008, 0x0018));
    const int written = WriteStoreRQ(&pdu, ds, Trim(ds.GetString(0x0008, 0x0016)));
    const int status = written == 0 ? ReadStoreRSP(&pdu) : -10 + written;
    std::cout << "STATUS " << sop << " " << status << std::endl;
    if (status != 0) ++failed;
  }
  pdu.Close();
  return failed == 0 ? 0 : 1;
}

int Make(const std::string& folder, int count, int first, int kilobytes) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    DcmObj ds = MakeObject(first + i, kilobytes);
    const std::string path = folder + "/" + std::to_string(first + i) + ".dcm";
    if (!ds.Save(path, ds.GetString(0x0008, 0x0016), ds.GetString(0x0008, 0x0018))) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}

int Check(const std::string& folder) {
  platform::SetProgramFolder(folder);
  SetLogTarget(folder + "logs/check.log", "", "");
  RecoverInterruptedStores();
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  RowList rows, pending;
  db.Query("SELECT SOPInstanceUID, SeriesPath FROM Objects JOIN Series USING (SeriesInstanceUID)", rows);
  db.Query("SELECT TemporaryPath FROM PendingStores", pending);
  int problems = 0;
  std::set<std::string> indexed;
  for (const std::string& row : rows) {
    const std::string path = FindObjectFile(GetToken(2, ";", row), GetToken(1, ";", row));
    if (path.empty()) {
      std::cout << "row without file: " << GetToken(1, ";", row) << "\n";
      ++problems;
    }
    indexed.insert(fs::path(path).lexically_normal().string());
  }
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder + "imagebox")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.rfind(".", 0) == 0) {
      std::cout << "temporary file left: " << entry.path().string() << "\n";
      ++problems;
      continue;
    }
    ++files;
    if (indexed.count(entry.path().lexically_normal().string()) == 0) {
      std::cout << "file without row: " << entry.path().string() << "\n";
      ++problems;
    }
  }
  for (const std::string& row : pending) {
    std::cout << "pending row left: " << row << "\n";
    ++problems;
  }
  std::cout << "rows " << rows.size() << " files " << files << "\n";
  return problems == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "listen") {
    std::string folder = args[1];
    if (folder.back() != '/') folder += "/";
    return Listen(folder, args.size() > 2 ? std::atoi(args[2].c_str()) : 0,
                  args.size() > 3 ? std::atoi(args[3].c_str()) : 0);
  }
  if (args.size() >= 4 && args[0] == "send")
    return Send(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()),
                args.size() > 4 ? std::atoi(args[4].c_str()) : 64);
  if (args.size() >= 3 && args[0] == "sendfiles")
    return SendFiles(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() >= 4 && args[0] == "make")
    return Make(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()),
                args.size() > 4 ? std::atoi(args[4].c_str()) : 64);
  if (args.size() == 2 && args[0] == "check") {
    std::string folder = args[1];
    if (folder.back() != '/') folder += "/";
    return Check(folder);
  }
  std::cerr << "usage: vrk_nodetool listen <folder> [compression] [log level] | send <port> <count> <first> "
               "[kilobytes] | sendfiles <port> <file>... | make <folder> <count> <first> [kilobytes] | check <folder>\n";
  return 2;
}

// A test driver over the study database, for the interop tests. Each command works in
// the program folder given, whose database is made when missing:
//   vrk_studydb_tool create <program folder>
//       makes an empty study database
//   vrk_studydb_tool import <program folder> <origin> <file or folder>...
//       registers each Part 10 file (folders walked in name order) on one connection
//       and writes it under the program's imagebox/, as a folder import does
//   vrk_studydb_tool receive <program folder> <origin> <file>...
//       takes each file as a received object: check, registration and file under the
//       configured image folder, or the file under rejected/
//       One line per file: "stored|refused|unreadable <TAB> source [<TAB> stored path]".
//   vrk_studydb_tool find <program folder> <level> <identifier> <response folder>
//       answers a C-FIND identifier (a data set in implicit VR little endian, as the
//       network carries it) from the database: "fields <TAB> list <TAB> count <TAB>
//       ok|failed", then per row "row <TAB> row text <TAB> response file", each response
//       identifier written to the folder in the same encoding
//   vrk_studydb_tool delete <program folder> <Study Instance UID>...
//       deletes each study on one connection: "deleted|kept <TAB> UID"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "platform/program_folder.h"
#include "core/buf_data.h"
#include "studydb/find_query.h"
#include "studydb/find_response.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/tables.h"
#include "../studydb/store_flow.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> FilesOf(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (const auto& argument : arguments) {
    if (!fs::is_directory(argument)) {
      files.push_back(argument);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(argument))
      if (entry.is_regular_file()) found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

void Report(const char* outcome, const std::string& source, const std::string& path = "") {
  std::printf("%s\t%s%s%s\n", outcome, source.c_str(), path.empty() ? "" : "\t", path.c_str());
}

void UseProgramFolder(const std::string& folder) {
  vrk::platform::SetProgramFolder(folder);
  vrk::SetScpSetup(vrk::DefaultScpSetup());
  if (!fs::exists(vrk::platform::ProgramFolder() + "database/zelvanipacs.db")) vrk::CreateDB();
}

int Import(const std::string& origin, const std::vector<std::string>& arguments) {
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, false);
  if (!db.isOpen) return 1;
  for (const auto& file : FilesOf(arguments)) {
    vrk::DcmObj ds;
    if (!ds.Read(file)) {
      Report("unreadable", file);
      continue;
    }
    const vrk::test::StoreOutcome outcome = vrk::test::ImportObject(db, ds, origin);
    Report(outcome.accepted ? "stored" : "refused", file, outcome.path);
  }
  return 0;
}

int Receive(const std::string& origin, const std::vector<std::string>& files) {
  for (const auto& file : files) {
    vrk::DcmObj ds;
    if (!ds.Read(file)) {
      Report("unreadable", file);
      continue;
    }
    const vrk::test::StoreOutcome outcome = vrk::test::ReceiveObject(ds, origin);
    Report(outcome.accepted ? "stored" : "refused", file, outcome.path);
  }
  return 0;
}

int Find(const std::string& level, const std::string& identifierFile, const std::string& responses) {
  vrk::BufData in;
  vrk::DcmObj identifier;
  if (!in.LoadFromFile(identifierFile) || !in.ReadDataSet(identifier)) return 1;
  vrk::RowList rows;
  std::string fields;
  int32_t count = 0;
  const bool ran = vrk::QuerySQL(identifier, rows, fields, count, level);
  std::printf("fields\t%s\t%d\t%s\n", fields.c_str(), count, ran ? "ok" : "failed");
  fs::create_directories(responses);
  for (size_t i = 0; i < rows.size(); ++i) {
    vrk::DcmObj response;
    vrk::BuildFindResponse(response, fields, rows[i], count, level);
    vrk::BufData out;
    const std::string file = (fs::path(responses) / (std::to_string(i + 1) + ".dcm")).string();
    if (!out.WriteDataSet(response) || !out.SaveToFile(file)) return 1;
    std::printf("row\t%s\t%s\n", rows[i].c_str(), file.c_str());
  }
  return 0;
}

int Delete(const std::vector<std::string>& studies) {
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, false);
  if (!db.isOpen) return 1;
  for (const auto& uid : studies) {
    vrk::StudyDB study;
    study.StudyInstanceUID = uid;
    std::printf("%s\t%s\n", study.Delete(db) ? "deleted" : "kept", uid.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("VRK_TEST_LOG")) vrk::SetLogTarget(log, "", "");
  if (argc == 3 && std::strcmp(argv[1], "create") == 0) {
    vrk::platform::SetProgramFolder(argv[2]);
    vrk::CreateDB();
    return 0;
  }
  if (argc >= 5 && (std::strcmp(argv[1], "import") == 0 || std::strcmp(argv[1], "receive") == 0)) {
    UseProgramFolder(argv[2]);
    const std::vector<std::string> rest(argv + 4, argv + argc);
    return std::strcmp(argv[1], "import") == 0 ? Import(argv[3], rest) : Receive(argv[3], rest);
  }
  if (argc == 6 && std::strcmp(argv[1], "find") == 0) {
    UseProgramFolder(argv[2]);
    return Find(argv[3], argv[4], argv[5]);
  }
  if (argc >= 4 && std::strcmp(argv[1], "delete") == 0) {
    UseProgramFolder(argv[2]);
    return Delete(std::vector<std::string>(argv + 3, argv + argc));
  }
  std::fprintf(stderr,
               "usage: vrk_studydb_tool create <folder> | import|receive <folder> <origin> <path>...\n"
               "       | find <folder> <level> <identifier> <response folder> | delete <folder> <uid>...\n");
  return 2;
}

#pragma once
// A study database with files in the image store, for the deletion and study tree
// tests: objects go in as the storage service (configured root) or the folder import
// (program root) puts them there.
#include <filesystem>
#include <set>
#include <string>

#include "store_flow.h"
#include "studydb_fixture.h"

namespace vrk::test {

class StoreTest : public StudyDbTest {
 protected:
  void SetUp() override {
    StudyDbTest::SetUp();
    CreateDB();
  }

  // The configured image folder elsewhere than the program's own imagebox/.
  void UseSeparateRoots() {
    ScpSetup setup = DefaultScpSetup();
    setup.Imagebox = ProgramFolder() + "store";
    SetScpSetup(setup);
  }

  // An object of study `study`, series `series` (numbers), received or imported.
  static ObjectSpec ObjectAt(int study, int series, int object, const std::string& date = "20240102") {
    ObjectSpec fields;
    fields.study = "1.2.826.0.1.3680043.2.5." + std::to_string(study);
    fields.series = fields.study + "." + std::to_string(series);
    fields.sop = fields.series + "." + std::to_string(object);
    fields.date = date;
    fields.seriesNumber = std::to_string(series);
    fields.instanceNumber = std::to_string(object);
    fields.patientID = "P" + std::to_string(study);
    return fields;
  }

  std::string Receive(const ObjectSpec& fields) {
    DcmObj ds = MakeObject(fields);
    const StoreOutcome outcome = ReceiveObject(ds, "STORESCU");
    EXPECT_TRUE(outcome.accepted) << fields.sop;
    return outcome.path;
  }

  std::string Import(const ObjectSpec& fields) {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    DcmObj ds = MakeObject(fields);
    const StoreOutcome outcome = ImportObject(db, ds, "FROMFOLDER");
    EXPECT_TRUE(outcome.accepted) << fields.sop;
    return outcome.path;
  }

  // Every file and folder under the program folder, apart from the database and logs.
  std::set<std::string> StoreEntries() const {
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ProgramFolder())) {
      const std::string relative = entry.path().string().substr(ProgramFolder().size());
      if (relative.rfind("database", 0) != 0 && relative.rfind("logs", 0) != 0) entries.insert(relative);
    }
    return entries;
  }

  size_t RowsOfStudy(const std::string& table, const std::string& study) {
    return Rows("SELECT 1 FROM " + table + " WHERE StudyInstanceUID = ?", {study}).size();
  }
};

}  // namespace vrk::test

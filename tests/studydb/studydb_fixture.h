#pragma once
// A private program folder with its own log for each test, and small data sets made
// from a handful of identifying values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "platform/program_folder.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk::test {

inline constexpr const char* kCTImageStorage = "1.2.840.10008.5.1.4.1.1.2";

// The identifying values of one object; empty ones are left out of the data set.
struct ObjectSpec {
  std::string study = "1.2.826.0.1.3680043.2.1";
  std::string series = "1.2.826.0.1.3680043.2.1.1";
  std::string sop = "1.2.826.0.1.3680043.2.1.1.1";
  std::string date = "20240102";
  std::string patientName = "DOE^JOHN";
  std::string patientID = "PID1";
  std::string modality = "CT";
  std::string accession = "ACC1";
  std::string seriesNumber = "1";
  std::string instanceNumber = "1";
  std::string sopClass = kCTImageStorage;
};

// Object `object` of series `series` of study `study`, with UIDs numbered under `root`
// and the patient named `name` (patient ID "P<study>").
inline ObjectSpec NumberedSpec(const std::string& root, int study, int series, int object,
                               const std::string& name) {
  ObjectSpec spec;
  spec.study = root + "." + std::to_string(study);
  spec.series = spec.study + "." + std::to_string(series);
  spec.sop = spec.series + "." + std::to_string(object);
  spec.patientID = "P" + std::to_string(study);
  spec.patientName = name;
  spec.seriesNumber = std::to_string(series);
  return spec;
}

inline DcmObj MakeObject(const ObjectSpec& fields) {
  DcmObj ds;
  const auto set = [&ds](uint16_t group, uint16_t element, const std::string& value) {
    if (!value.empty()) ds.SetTag(group, element, value);
  };
  set(0x0008, 0x0016, fields.sopClass);
  set(0x0008, 0x0018, fields.sop);
  set(0x0008, 0x0020, fields.date);
  set(0x0008, 0x0030, "101500");
  set(0x0008, 0x0050, fields.accession);
  set(0x0008, 0x0060, fields.modality);
  set(0x0010, 0x0010, fields.patientName);
  set(0x0010, 0x0020, fields.patientID);
  set(0x0020, 0x000D, fields.study);
  set(0x0020, 0x000E, fields.series);
  set(0x0020, 0x0011, fields.seriesNumber);
  set(0x0020, 0x0013, fields.instanceNumber);
  return ds;
}

class StudyDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(folder_.folder());
    SetScpSetup(DefaultScpSetup());
    LogLevel = 0;
  }
  void TearDown() override {
    LogLevel = 0;
    platform::SetProgramFolder("");
    SetScpSetup(DefaultScpSetup());
  }

  std::string ProgramFolder() const { return folder_.folder(); }
  std::string DatabasePath() const { return folder_.folder() + "database/zelvanipacs.db"; }

  // The rows of a query on the study database, read on a connection of their own.
  std::vector<std::string> Rows(const std::string& sql, const SqlParams& params = {}) {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    RowList rows;
    EXPECT_EQ(db.Query(sql, rows, params), 0) << sql << ": " << db.errorText;
    return rows;
  }

  size_t Count(const std::string& table) {
    const auto rows = Rows("SELECT COUNT(*) FROM " + table);
    return rows.empty() ? 0 : std::stoul(rows.front());
  }

  std::vector<std::string> LinesContaining(const std::string& fragment) const {
    std::vector<std::string> found;
    for (const auto& m : log_.Messages())
      if (m.find(fragment) != std::string::npos) found.push_back(m);
    return found;
  }

  TempDir folder_;
  LogCapture log_;
};

}  // namespace vrk::test

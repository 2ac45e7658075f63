#pragma once
// A local archive for the main window's actions: a private program folder whose study
// database and image store are filled through our own listener, as a modality would
// fill them, and the study tree read back from it.
#include <memory>
#include <string>
#include <vector>

#include "net/archive_fixture.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/study_tree.h"

namespace vrk::test {

// A loopback port that nothing listened on a moment ago: for a node that must not answer.
// A peer that must listen there starts with DcmtkPeer::StartListening.
inline std::string FreeLoopbackPort() {
  Socket probe;
  if (!probe.ListenEphemeral("127.0.0.1")) return "0";
  return std::to_string(probe.LocalPort());
}

class LocalArchiveTest : public ArchiveNodeTest {
 protected:
  // Stores the objects through the listener; every one must be stored.
  void Store(const std::vector<ObjectSpec>& specs) {
    std::vector<DcmObj> objects;
    for (const auto& spec : specs) objects.push_back(MakeImage(spec));
    for (int status : Send(objects)) ASSERT_EQ(status, 0);
  }

  // The study as the windows hold it, with its series and their images.
  std::unique_ptr<DCMStudy> LoadStudy(const std::string& studyInstanceUID) {
    auto study = std::make_unique<DCMStudy>();
    study->StudyInstanceUID = studyInstanceUID;
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    CargarSeries(db, *study, true, {});
    return study;
  }

  // Objects 1..count of one series of one study; SOP classes may differ per object.
  static std::vector<ObjectSpec> SeriesOf(int study, int series, int count,
                                          const std::string& sopClass = kCTImageStorage) {
    std::vector<ObjectSpec> specs;
    for (int object = 1; object <= count; ++object) {
      specs.push_back(Object(study, series, object));
      specs.back().sopClass = sopClass;
    }
    return specs;
  }
};

}  // namespace vrk::test

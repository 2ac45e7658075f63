#include "workstation/move_study.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "core/log_writer.h"
#include "net/move_thread.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"

namespace vrk {

bool WaitInEventLoop(std::chrono::milliseconds bound, const std::function<bool()>& done,
                     const std::function<bool()>& aborted) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (aborted() || clock.elapsed() >= bound.count()) return false;
    // The window paints and answers Abort! while it waits.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(std::min<int64_t>(50, bound.count() - clock.elapsed())), &loop,
                       &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void RetrieveStudies(const std::vector<std::string>& studyInstanceUIDs, const SendTarget& node) {
  for (const std::string& studyUID : studyInstanceUIDs) {
    if (studyUID.empty()) continue;
    MoveThread::Start(MoveThread(node.calledAET, "", studyUID, node.callingAET, node.port, node.host));
  }
}

std::string SendListedStudy(const DCMStudy& listed, const SendTarget& target, const SendPacer& pacer) {
  // A copy with the series and files the database lists now.
  DCMStudy study;
  study.Assign(listed, /*withSeries=*/false, /*deep=*/false);
  {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    if (db.isOpen) CargarSeries(db, study, true, {});
  }
  const SendOutcome outcome = Send(study, target, pacer);
  const std::string report = SendReport(study.PatientName, outcome);
  // Both lines whatever the log level; a failure says how many of how many arrived.
  if (outcome.Complete())
    WriteLog("INFO, MvStudyBtnClick, " + study.PatientName + " sent correctly");
  else
    WriteLog("ERROR, MvStudyBtnClick, " + report.substr(std::string("ERROR, ").size()));
  return report;
}

}  // namespace vrk

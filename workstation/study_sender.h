#pragma once
// Sending the local objects of a series or a study to a remote node by C-STORE
// (DCMSeries::Send, DCMStudy::Send), and the series list of a remote study by a
// SERIES-level C-FIND (GetSeries). They run on the caller's thread (the window's); a
// pacer called between objects lets the window handle its events and stop the send.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "studydb/records.h"
#include "studydb/study_tree.h"

namespace vrk {

// The node a send or a query goes to, and who we are to it.
struct SendTarget {
  std::string callingAET;
  std::string calledAET;
  std::string host;
  std::string port;
};

// What a send did. An object counts as stored when the peer answered success or one
// of the warnings that mean stored (coerced or discarded elements).
struct SendOutcome {
  int32_t total = 0;   // objects the series (or study) holds
  int32_t stored = 0;  // objects the peer stored
  bool stopped = false;  // the pacer stopped the send before its end
  // Every object was stored (a series without objects never is).
  bool Complete() const { return total > 0 && stored == total; }
  SendOutcome& operator+=(const SendOutcome& other);
};

// Called after each object (of a send) or answer (of a query); false stops the
// operation (the objects not sent count as not stored).
using SendPacer = std::function<bool()>;

// DCMSeries::Send: every image of the series (its files as CargarImagenes lists them)
// on one association of 60 seconds' time-out, with one presentation context for each
// SOP class the series holds; each object goes with its own class, converted when the
// peer accepted another transfer syntax. A first file that cannot be read sends
// nothing. Objects are read one at a time.
SendOutcome Send(DCMSeries& series, const SendTarget& target, const SendPacer& pacer = {});

// DCMStudy::Send: each series in list order on an association of its own; a failed
// series does not stop the others. Stopped by the pacer, the later series are counted,
// not sent.
SendOutcome Send(DCMStudy& study, const SendTarget& target, const SendPacer& pacer = {});

// The status-bar text of a finished send of the patient's objects: "<name>, sent
// correctly" when every object was stored, else "ERROR, couldn't send <name>" with
// how many of how many objects were stored.
std::string SendReport(const std::string& patientName, const SendOutcome& outcome);

// GetSeries: asks the node for the series of the study (time-out 60 seconds) and
// replaces the study's series with one node per answer (its StudyInstanceUID the
// study's, image count 0), sorted by series number (SortSeries). The pacer, when given,
// runs after each answer; false stops the query. False when the query failed or was
// stopped; the study is then left without series.
bool GetSeries(DCMStudy& study, const SendTarget& target, const std::string& userName,
               const std::string& passcode, const SendPacer& pacer = {});

// The series nodes of a study made from the answers of a SERIES-level query, as
// GetSeries makes them (image count 0, sorted by SortSeries).
std::vector<std::unique_ptr<DCMSeries>> SeriesOfAnswers(const std::string& studyInstanceUID,
                                                        const std::vector<SeriesInfo>& answers);
// The log line of a series query that failed or was stopped.
void LogSeriesQueryFailed(const std::string& calledAET, const std::string& studyInstanceUID);

}  // namespace vrk

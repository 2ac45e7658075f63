/*
 * Sends stored objects to a remote node and asks such a node for a study's series. For a series,
 * the headers of its files are read first to learn which presentation contexts to propose, then
 * one association carries the files one after another. The study overload calls the series
 * overload for each series and adds up the outcomes. Failures are logged and show in the counts,
 * where an object not stored still belongs to the total.
 */
#include "workstation/study_sender.h"

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "net/dimse_status.h"
#include "net/service_user.h"
#include "studydb/log_text.h"

namespace vrk {
namespace {

constexpr int kSendTimeoutSeconds = 60;
constexpr int kSeriesQueryTimeoutSeconds = 60;

// The presentation contexts a series needs: the class and transfer syntax of every
// file, from its header, so that each goes as it is held where the peer takes that.
// Only the first file must be readable; another file that is not is left to fail when
// its turn comes.
bool CollectKinds(const DCMSeries& series, std::vector<StorageObjectKind>& kinds) {
  for (size_t i = 0; i < series.Images.size(); ++i) {
    // The pointer is followed unchecked: the image list must hold no null nodes.
    const TImages& image = *series.Images[i];
    DcmObj header;
    if (!ReadHeader(header, image.fileName)) {
      if (i == 0) {
        WriteLog("ERROR, DCMSeries::Send, reading file: " + image.fileName);
        return false;
      }
      continue;
    }
    const std::string sopClass = Trim(header.GetString(0x0008, 0x0016));
    if (sopClass.empty()) {
      if (i == 0) {
        WriteLog("ERROR, DCMSeries::Send, SOPClassUID is empty for: " + image.fileName);
        return false;
      }
      continue;
    }
    // One entry for each usable file, so the same pair can occur many times in the list.
    kinds.push_back({sopClass, header.transferSyntax});
  }
  return true;
}

// Sends one file on the open association; true when the peer stored it.
bool SendFile(PDU_Service& pdu, const std::string& file, DcmObj& dataSet) {
  dataSet.Clear();
  if (!dataSet.Read(file)) {
    WriteLog("ERROR, DCMSeries::Send, reading file: " + file);
    return false;
  }
  const std::string sopClass = Trim(dataSet.GetString(0x0008, 0x0016));
  if (WriteStoreRQ(&pdu, dataSet, sopClass) != 0) {
    WriteLog("ERROR, DCMSeries::Send, WriteStoreRQ failed sending: " + file);
    return false;
  }
  // The response reader logs every status other than success itself.
  const int status = ReadStoreRSP(&pdu);
  // A negative result is ruled out before the value is judged as a DIMSE status.
  return status >= 0 && IsStoreSuccess(status);
}

}  // namespace

SendOutcome& SendOutcome::operator+=(const SendOutcome& other) {
  total += other.total;
  stored += other.stored;
  // Once set, the flag stays set through later additions; the study send relies on it to stop
  // sending.
  stopped = stopped || other.stopped;
  return *this;
}

SendOutcome Send(DCMSeries& series, const SendTarget& target, const SendPacer& pacer) {
  SendOutcome outcome;
  // Counted before anything can fail, so a series whose first file is unreadable or whose
  // association is refused reports 0 stored of all its objects.
  outcome.total = static_cast<int32_t>(series.Images.size());
  std::vector<StorageObjectKind> kinds;
  if (series.Images.empty() || !CollectKinds(series, kinds)) return outcome;

  PDU_Service pdu;
  pdu.dumpFlag = LogLevel.load() > 1;
  if (!OpenStorageAssociation(&pdu, target.callingAET, target.calledAET, target.host, target.port, kinds,
                              kSendTimeoutSeconds)) {
    WriteLog("ERROR, DCMSeries::Send, STORE SCU Association Failed! AET: " + target.calledAET +
             ", IP: " + target.host + ", Port: " + target.port);
    pdu.Close();
    return outcome;
  }
  DcmObj dataSet;
  for (const auto& image : series.Images) {
    // A file that fails is not counted, and the loop goes on as long as the association stands.
    if (SendFile(pdu, image->fileName, dataSet)) ++outcome.stored;
    dataSet.Clear();
    if (!pdu.IsConnected()) break;  // a peer that aborted stores nothing more
    // The pacer also runs after the last object, so an outcome can be both complete and stopped;
    // in a study send the remaining series are then still left unsent.
    if (pacer && !pacer()) {
      outcome.stopped = true;
      break;
    }
  }
  pdu.Close();
  return outcome;
}

SendOutcome Send(DCMStudy& study, const SendTarget& target, const SendPacer& pacer) {
  SendOutcome outcome;
  for (const auto& series : study.Series) {
    if (!series) continue;
    // With series of 10, 20 and 5 objects and a stop after the fourth, all of them stored, the
    // result is 4 stored of 35, so the report can't call the study sent.
    if (outcome.stopped) {
      outcome.total += static_cast<int32_t>(series->Images.size());
      continue;
    }
    const SendOutcome sent = Send(*series, target, pacer);
    // A series without images is logged here too, as its total of 0 is never complete, but it adds
    // nothing to the study's counts.
    if (!sent.Complete()) WriteLog("ERROR, DCMStudy::Send, sending Series: " + series->SeriesInstanceUID);
    outcome += sent;
  }
  return outcome;
}

std::string SendReport(const std::string& patientName, const SendOutcome& outcome) {
  if (outcome.Complete()) return patientName + ", sent correctly";
  return "ERROR, couldn't send " + patientName + ": " + std::to_string(outcome.stored) + " of " +
         std::to_string(outcome.total) + " objects stored";
}

std::vector<std::unique_ptr<DCMSeries>> SeriesOfAnswers(const std::string& studyInstanceUID,
                                                        const std::vector<SeriesInfo>& answers) {
  std::vector<std::unique_ptr<DCMSeries>> nodes;
  for (const SeriesInfo& answer : answers) {
    auto series = std::make_unique<DCMSeries>();
    series->SeriesInstanceUID = answer.SeriesInstanceUID;
    series->SeriesNumber = answer.SeriesNumber;
    series->SeriesDate = answer.SeriesDate;
    series->SeriesTime = answer.SeriesTime;
    series->SeriesDescription = answer.SeriesDescription;
    series->Modality = answer.Modality;
    series->InstitutionName = answer.InstitutionName;
    // Taken from the study that was asked for, not from the answer, so the nodes belong to it
    // whatever the peer returned.
    series->StudyInstanceUID = studyInstanceUID;
    nodes.push_back(std::move(series));
  }
  SortSeries(nodes);
  return nodes;
}

void LogSeriesQueryFailed(const std::string& calledAET, const std::string& studyInstanceUID) {
  WriteLog("ERROR, GetSeries, Series Query Failed, " + calledAET + ", for Study UID=" + LogSafe(studyInstanceUID));
}

bool GetSeries(DCMStudy& study, const SendTarget& target, const std::string& userName,
               const std::string& passcode, const SendPacer& pacer) {
  SeriesInfo query;
  query.StudyInstanceUID = study.StudyInstanceUID;
  QueryList list{query};
  // Cleared before the query, so that a failed or stopped one leaves no series of an earlier
  // answer. Pointers to the old series nodes are no longer valid after this.
  study.Series.clear();
  if (!FindSCU(target.callingAET, target.calledAET, target.host, target.port, "SERIES", list,
               kSeriesQueryTimeoutSeconds, userName, passcode, 0, pacer)) {
    LogSeriesQueryFailed(target.calledAET, study.StudyInstanceUID);
    return false;
  }
  std::vector<SeriesInfo> answers;
  for (const QueryRecord& record : list)
    if (const auto* answer = std::get_if<SeriesInfo>(&record)) answers.push_back(*answer);
  study.Series = SeriesOfAnswers(study.StudyInstanceUID, answers);
  return true;
}

}  // namespace vrk

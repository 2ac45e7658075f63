// The storage provider: each received object checked, converted, stored and answered.
#include <cstdio>
#include <exception>
#include <mutex>

#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "core/setting_lists.h"
#include "core/sop_classes.h"
#include "core/text_helpers.h"
#include "core/uids.h"
#include "net/dimse_c.h"
#include "net/providers.h"
#include "net/socket.h"
#include "studydb/database_lock.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/received_objects.h"
#include "studydb/reports.h"
#include "studydb/store_pipeline.h"
#include "studydb/verify_values.h"

namespace vrk {

namespace {

// Which object a line of the store is about, and whose: its SOP Instance UID, the
// calling AE title, and the patient's name where the log level shows it.
std::string About(const std::string& sopInstance, const std::string& callingAET, const StudyInfo& record) {
  return "SOP Instance: " + LogSafe(sopInstance) + ", Calling AE: " + LogSafe(Trim(callingAET)) +
         PatientSuffix(", ", record.PatientName);
}

// A refused object is kept apart, never registered, under a name of its own.
uint16_t Reject(DcmObj& dataSet, const std::string& about) {
  WriteLog("ERROR, StoreExecute, Verifying DICOM Values, " + about);
  const std::string path = RejectedObjectPath(dataSet);
  if (path.empty() || !dataSet.Save(path, dataSet.GetString(0x0008, 0x0016), dataSet.GetString(0x0008, 0x0018)))
    WriteLog("ERROR, StoreExecute, failed to save rejected: " + path);
  return kStoreRefused;
}

// Images go into the configured syntax; JPEG Baseline images and every other object
// stay as they came.
bool Convert(DcmObj& dataSet, const std::string& sopClass, const std::string& target, const std::string& about) {
  if (!IsImageClass(sopClass) || target.empty() || dataSet.transferSyntax == kJPEGBaseline) return true;
  const std::string held = dataSet.transferSyntax;
  try {
    if (dataSet.ConvertTransferSyntax(target) && dataSet.transferSyntax == target) return true;
    WriteLog("ERROR, Can't convert TransferSyntax: " + LogSafe(held) + ", " + about);
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, *** EXCEPTION: ConvertTransferSyntax ***, ") + (*e.what() ? e.what() : "Exception") +
             ", " + about);
  }
  return false;
}

// What makes a data set other than the object its command announces, on the
// presentation context that the command came on: the answer names the command's SOP
// Instance UID, so a success must mean that very object, of the class negotiated for
// the context, was stored. Empty when they agree.
std::string Disagreement(PDU_Service* pdu, const DcmObj& command, uint8_t commandContext, const DcmObj& dataSet) {
  if (pdu->pdata.presentationContextID != commandContext)
    return "data set on presentation context " + std::to_string(pdu->pdata.presentationContextID) +
           ", command on " + std::to_string(commandContext);
  const std::string commandClass = Trim(command.GetString(0x0000, 0x0002));
  const std::string negotiated = Trim(pdu->GetAbstractSyntax());
  if (commandClass != negotiated)
    return "Affected SOP Class UID " + LogSafe(commandClass) + " on a context of " + LogSafe(negotiated);
  const std::string dataSetClass = Trim(dataSet.GetString(0x0008, 0x0016));
  if (dataSetClass != commandClass)
    return "SOP Class UID " + LogSafe(dataSetClass) + ", Affected SOP Class UID " + LogSafe(commandClass);
  const std::string dataSetInstance = Trim(dataSet.GetString(0x0008, 0x0018));
  const std::string commandInstance = Trim(command.GetString(0x0000, 0x1000));
  if (dataSetInstance != commandInstance)
    return "SOP Instance UID " + LogSafe(dataSetInstance) + ", Affected SOP Instance UID " + LogSafe(commandInstance);
  return "";
}

}  // namespace

std::string SocketNumber(PDU_Service* pdu) {
  const Socket* socket = pdu ? pdu->GetSocket() : nullptr;
  return std::to_string(socket ? socket->ConnectionHandle() : -1);
}

uint16_t StoreExecute(DcmObj& dataSet, const std::string& targetSyntax, const std::string& callingAET,
                      SQLdb& db, PreparedFile* prepared) {
  const std::string sopClass = Trim(dataSet.GetString(0x0008, 0x0016));
  const std::string sopInstance = Trim(dataSet.GetString(0x0008, 0x0018));
  // The folders keep the keys of the UIDs as received, also when the checks give the
  // series a new UID.
  const std::string studyKey = GetStudyKey(dataSet);
  const std::string seriesKey = GetSeriesKey(dataSet);
  const ScpSetup setup = CurrentScpSetup();
  StudyInfo record;
  const bool verified =
      VerifyDICOMValues(db, dataSet, record, setup.AcceptEmptyPatientName, setup.AcceptEmptyPatientID);
  const std::string about = About(sopInstance, callingAET, record);
  if (!verified) return Reject(dataSet, about);
  if (!Convert(dataSet, sopClass, targetSyntax, about)) return kStoreConversionFailed;

  const std::string folder = SeriesFolderOf(record.StudyDate, studyKey, seriesKey);
  const std::string path = ObjectFilePath(StoreRoot::Configured, folder, sopInstance);
  const StoreFileResult stored =
      path.empty() ? StoreFileResult::NotWritten
                   : StoreObjectFile(db, dataSet, path, folder, Trim(callingAET), ExistingFile::Replace, prepared);
  if (stored == StoreFileResult::NotRegistered) {
    WriteLog("ERROR, StoreExecute, when doing RegisterinDB, " + about);
    WriteLog("ERROR: couldn't register image: " + path);
    return kStoreNotRegistered;
  }
  if (stored == StoreFileResult::NotWritten) {
    WriteLog("ERROR: StoreExecute, couldn't save file: " + path + ", " + about);
    return kStoreNotWritten;
  }
  if (IsSRClass(sopClass)) UpdateDICOMSRStatus(db, record.StudyInstanceUID, dataSet);
  ReceivedObjects().Append(record.StudyInstanceUID, Trim(dataSet.GetString(0x0020, 0x000E)), sopInstance);
  if (LogLevel.load() > 0)
    WriteLog("INFO, StoreExecute, " + PatientText(record.PatientName) + ", Instance: " + LogSafe(sopInstance));
  return kStoreSuccess;
}

bool UpdateDICOMSRStatus(SQLdb& db, const std::string& studyInstanceUID, const DcmObj& dataSet) {
  if (dataSet.GetString(0x0008, 0x103E) != "REPORT") return false;
  const std::string flag = Trim(dataSet.GetString(0x0040, 0xA491));
  int32_t status = kReportNone;
  const char* name = nullptr;
  if (flag == "COMPLETE") {
    status = kReportFinal;
    name = "Final";
  } else if (flag == "PARTIAL") {
    status = kReportPreliminary;
    name = "Preliminary";
  } else {
    return false;
  }
  const std::string user = GetUserName(dataSet.GetString(0x0040, 0xA075));
  bool updated = false;
  {
    const std::lock_guard<std::mutex> lock(DatabaseLock());
    updated = UpdateStudyStatus(db, studyInstanceUID, user, status);
  }
  if (!updated) {
    WriteLog("ERROR, UpdateDICOMSRStatus, failed to update Status for: " + LogSafe(studyInstanceUID));
    return false;
  }
  WriteLog(std::string("INFO, UpdateDICOMSRStatus, set Status=") + name + " for: " + LogSafe(studyInstanceUID) +
           ", User=" + LogSafe(user));
  return true;
}

bool CSTORESCP(PDU_Service* pdu, DcmObj* command, const std::string& callingAET, SQLdb& db,
               PreparedFile& prepared) {
  const uint8_t commandContext = pdu->pdata.presentationContextID;
  // Made while the sender is still sending the data set, not after it has all come.
  prepared.Make();
  DcmObj dataSet;
  if (!CStore::ReadRQ(pdu, command, &dataSet)) {
    WriteLog("ERROR: Store RQ: Failed! " + SocketNumber(pdu));
    return false;
  }
  if (LogLevel.load() > 1) WriteLog("INFO, Transfer Syntax: " + LogSafe(dataSet.transferSyntax));
  const std::string target = StorageTransferSyntax(CurrentScpSetup().compression);
  // The object the answer names, and who sent it.
  const std::string subject = "SOP Instance: " + LogSafe(Trim(command->GetString(0x0000, 0x1000))) +
                              ", Calling AE: " + LogSafe(Trim(callingAET));
  uint16_t status = kStoreUnexpectedError;
  try {
    const std::string disagreement = Disagreement(pdu, *command, commandContext, dataSet);
    if (!disagreement.empty())
      WriteLog("ERROR, CSTORESCP, Data Set does not match SOP Class (" + disagreement + "), " + subject);
    status = disagreement.empty() ? StoreExecute(dataSet, target, callingAET, db, &prepared) : kStoreDataSetMismatch;
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, CSTORESCP: ") + (*e.what() ? e.what() : "Exception") + ", " + subject);
  } catch (...) {
    WriteLog("ERROR, CSTORESCP: Exception, " + subject);
  }
  if (status != kStoreSuccess) WriteLog("ERROR, Status=0x" + Hex4(status) + ", " + subject);
  // A refusal is an answer like any other: the peer goes on with its next object.
  if (CStore::WriteRSP(pdu, command, status)) return true;
  WriteLog("ERROR: Store RSP: Failed! " + SocketNumber(pdu));
  return false;
}

}  // namespace vrk

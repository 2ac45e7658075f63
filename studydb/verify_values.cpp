/*
 * Decides whether a received object may be stored, editing its data set and StudyInfo record on
 * the way. VerifyDICOMValues reads the record and the UIDs, fills empty values, runs the checks
 * that need no database and only then compares with the stored rows. A check that fails logs its
 * reason through Refuse and ends the run. The order matters: the patient repair uses the Study
 * Date, and the lookups use UIDs that have passed the checks. A repaired date, name or ID goes
 * into both data set and record, so the two agree.
 */
#include "studydb/verify_values.h"

#include "core/log_writer.h"
#include "core/uid.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"

namespace vrk {

namespace {

// The limits are compared with size(), so they count bytes, and a value of exactly the limit
// passes: a UID of 64 bytes is accepted, one of 65 refused.
constexpr size_t kMaxUID = 64;
constexpr size_t kMaxDate = 8;
constexpr size_t kMaxPatientText = 64;
constexpr size_t kMaxAccessionNumber = 16;

// Filled once, before the repairs. `series` keeps the received UID even after CoerceToStored has
// put a new one into the data set.
struct ObjectUIDs {
  std::string sopClass;
  std::string sopInstance;
  std::string series;
};

bool Refuse(const std::string& line) {
  WriteLog(line);
  return false;
}

// Must run before CheckPatient, which may copy the Study Date into an empty name or ID. With no
// Study Date and a (0008,0023) of 20240105, data set and record both get 20240105; with neither,
// the local date is used. The borrowed text is not checked here: CheckLimits and CheckPathValues
// judge it later.
void RepairStudyDate(DcmObj& dataSet, StudyInfo& record) {
  if (!record.StudyDate.empty()) return;
  record.StudyDate = CheckedText(dataSet, 0x0008, 0x0023);
  if (record.StudyDate.empty()) record.StudyDate = LocalDate();
  dataSet.SetTag(0x0008, 0x0020, record.StudyDate);
  WriteLog("WARNING, VerifyDICOMValues, Added StudyDate" + PatientSuffix(" to ", record.PatientName));
}

// With both flags 1 and both values empty, a study of 20240105 gets that date as name and as ID.
// The character test is for a received name; a filled one does not go through it.
bool CheckPatient(DcmObj& dataSet, StudyInfo& record, uint8_t acceptEmptyName, uint8_t acceptEmptyID) {
  if (record.PatientName.empty()) {
    if (acceptEmptyName != 1)
      return Refuse("ERROR, VerifyDICOMValues, PatientName is empty" + PatientSuffix(" for ", record.PatientID));
    record.PatientName = record.StudyDate;
    dataSet.SetTag(0x0010, 0x0010, record.PatientName);
    WriteLog("WARNING, VerifyDICOMValues, PatientName is empty" + PatientSuffix(" for ", record.PatientID));
  } else if (!ValidName(record.PatientName)) {
    return Refuse("ERROR, VerifyDICOMValues, PatientName has invalid characters" +
                  PatientSuffix(": ", record.PatientName));
  }
  if (record.PatientID.empty()) {
    if (acceptEmptyID != 1)
      return Refuse("ERROR, PatientID is empty" + PatientSuffix(" for ", record.PatientName));
    record.PatientID = record.StudyDate;
    dataSet.SetTag(0x0010, 0x0020, record.PatientID);
    WriteLog("WARNING, PatientID is empty" + PatientSuffix(" for ", record.PatientName));
  }
  return true;
}

bool CheckLimits(const StudyInfo& record, const ObjectUIDs& uids) {
  const std::string prefix = "ERROR, VerifyDICOMValues, ";
  if (uids.sopClass.empty()) return Refuse(prefix + "SOP Class UID is empty");
  if (uids.sopClass.size() > kMaxUID)
    return Refuse(prefix + "SOP Class UID size is bigger than 64 characters");
  // Emptiness is tested for all three UIDs before the length of any, so an empty SOP Instance UID
  // is the logged reason even when the study UID is too long.
  for (const std::string* uid : {&record.StudyInstanceUID, &uids.series, &uids.sopInstance})
    if (uid->empty()) return Refuse(prefix + "Series or SOP UID is empty");
  for (const std::string* uid : {&record.StudyInstanceUID, &uids.series, &uids.sopInstance})
    if (uid->size() > kMaxUID)
      return Refuse(prefix + "Series or SOP UID size is bigger than 64 characters");
  if (record.StudyDate.size() > kMaxDate)
    return Refuse(prefix + "StudyDate Length is bigger than 8 characters: " + LogSafe(record.StudyDate));
  if (record.PatientName.size() > kMaxPatientText)
    return Refuse(prefix + "PatientName Length is bigger than 64 characters" +
                  PatientSuffix(": ", record.PatientName));
  if (record.PatientID.size() > kMaxPatientText)
    return Refuse(prefix + "PatientID Length is bigger than 64 characters" +
                  PatientSuffix(": ", record.PatientID));
  if (record.AccessionNumber.size() > kMaxAccessionNumber)
    return Refuse(prefix + "AccessionNumber Length is bigger than 16 characters: " +
                  LogSafe(record.AccessionNumber));
  return true;
}

// The values that name the object's rows, folders and file: nothing else may pass.
// They are judged whole, as CheckedText gives them, never as cut at a NUL byte.
bool CheckPathValues(const DcmObj& dataSet, const StudyInfo& record, const ObjectUIDs& uids) {
  const std::string study = CheckedText(dataSet, 0x0020, 0x000D);
  for (const std::string* uid :
       {&uids.sopClass, &study, &record.StudyInstanceUID, &uids.series, &uids.sopInstance})
    if (!IsValidUID(*uid))
      return Refuse("ERROR, VerifyDICOMValues, SOP Class, Study, Series or SOP Instance UID is "
                    "not a valid UID: " + LogSafe(*uid));
  const std::string date = CheckedText(dataSet, 0x0008, 0x0020);
  for (const std::string* text : {&date, &record.StudyDate})
    if (!IsStoreDate(*text))
      return Refuse("ERROR, VerifyDICOMValues, StudyDate is not 8 digits: " + LogSafe(*text));
  return true;
}

// Accession Number and Series Number follow what the database holds; a study received
// with another date gets its series under a new UID.
bool CoerceToStored(SQLdb& db, DcmObj& dataSet, StudyInfo& record, const ObjectUIDs& uids) {
  std::string stored;
  // A lookup that returns -1 leaves the received value alone. A stored number that differs wins,
  // even an empty one: A2 received against A1 stored becomes A1 in data set and record.
  if (VerifyAccessionNumber(db, record.StudyInstanceUID, stored) == 0 &&
      stored != StoredText(record.AccessionNumber)) {
    WriteLog("WARNING, VerifyDICOMValues, coercing Accession Number, from " +
             LogSafe(record.AccessionNumber) + ", to " + LogSafe(stored));
    dataSet.SetTag(0x0008, 0x0050, stored);
    record.AccessionNumber = stored;
  }
  if (VerifySeriesNumber(db, uids.series, stored) == 0 &&
      stored != StoredText(dataSet.GetString(0x0020, 0x0011))) {
    WriteLog("WARNING, VerifyDICOMValues, coercing Series Number, to " + LogSafe(stored));
    dataSet.SetTag(0x0020, 0x0011, stored);
  }
  // Runs after both coercions and reads the Series Number back from the data set, so the new UID
  // is made from the stored numbers. Made earlier, it could differ between objects of one series
  // that arrive with different numbers.
  const std::string newSeries =
      VerifyStudyDate(db, record.StudyDate, record.StudyInstanceUID, record.PatientID,
                      record.AccessionNumber, dataSet.GetString(0x0020, 0x0011), uids.series);
  if (newSeries.empty()) return true;
  if (!IsValidUID(newSeries))
    return Refuse("ERROR, VerifyDICOMValues, no valid Series Instance UID can be made under the "
                  "UID root");
  WriteLog("WARNING, VerifyDICOMValues, coercing Series Instance UID, to " + newSeries);
  dataSet.SetTag(0x0020, 0x000E, newSeries);
  return true;
}

}  // namespace

bool VerifyDICOMValues(SQLdb& db, DcmObj& dataSet, StudyInfo& record, uint8_t acceptEmptyName,
                       uint8_t acceptEmptyID) {
  record.ReadDcmObj(dataSet);
  const ObjectUIDs uids{CheckedText(dataSet, 0x0008, 0x0016), CheckedText(dataSet, 0x0008, 0x0018),
                        CheckedText(dataSet, 0x0020, 0x000E)};
  RepairStudyDate(dataSet, record);
  if (!CheckPatient(dataSet, record, acceptEmptyName, acceptEmptyID)) return false;
  if (!CheckLimits(record, uids) || !CheckPathValues(dataSet, record, uids)) return false;
  // Tested after the value checks, so an object with bad values is refused for that reason even
  // while the database is closed.
  if (!db.isOpen) return Refuse("ERROR, VerifyDICOMValues, can't open database");
  return CoerceToStored(db, dataSet, record, uids);
}

}  // namespace vrk

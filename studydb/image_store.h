#pragma once
// The image store: every path into the configured image folder, the program's own
// imagebox/ and rejected/ is made here and nowhere else.
//
// A stored object is root/{date}/{study key}/{series key}/{SOP Instance UID}.dcm: the
// date is the Study Date (8 digits), the keys are CRC32Key of the Study and Series
// Instance UIDs. The database keeps the series folder "{date}/{study key}/{series key}/".
// Every name made from received data is checked before it becomes part of a path (a
// UID is digits and single points, 1 to 64 characters; a date is 8 digits), and every
// path is checked to lie under its root.
#include <string>
#include <string_view>
#include <vector>

#include "core/dcm_obj.h"
#include "studydb/sqldb.h"

namespace vrk {

enum class StoreRoot {
  Configured,  // the configured image folder (setting Imagebox): received objects
  Program,     // ProgramFolder() + "imagebox": objects the workstation makes, the viewer
  Rejected,    // ProgramFolder() + "rejected": refused objects, never registered
};

// The root folder's text, without a trailing "/".
std::string RootFolder(StoreRoot root);

// The configured image folder (the setting Imagebox, unchanged); neither argument
// changes the result and the database is not read.
std::string GetImageFolder(SQLdb& db, const std::string& studyInstanceUID);

// The stored series folder of a series, relative to a root and ending in "/"; empty
// (and logged) when the series is unknown, the database fails or the stored folder is
// not a safe relative folder.
std::string GetSeriesPath(SQLdb& db, const std::string& seriesInstanceUID);

// Eight upper-case hexadecimal digits: the CRC-32 of the text's bytes.
std::string CRC32Key(std::string_view text);
// CRC32Key of the data set's (trimmed) Study, resp. Series Instance UID.
std::string GetStudyKey(const DcmObj& dataSet);
std::string GetSeriesKey(const DcmObj& dataSet);

// The text of a top-level element as the checks of names judge it: the text that the
// system reads (GetString), or, when a NUL byte inside the value cuts that text short,
// the value's whole bytes, NUL included, which no UID or date check passes. So
// "1.2\0/../x" is never taken for the UID "1.2"; trailing NUL padding is no such byte.
std::string CheckedText(const DcmObj& dataSet, uint16_t group, uint16_t element);

// True for a Study Date that may name a folder: exactly 8 digits.
bool IsStoreDate(std::string_view date);

// True for a folder relative to a root that leaves nowhere: names of letters, digits,
// ".", "_" and "-" (never "." or ".."), each followed by "/".
bool IsSafeSeriesFolder(std::string_view folder);

// The folder text as the store names folders: with a closing "/" (an empty text stays
// empty).
std::string WithClosingSlash(std::string folder);

// "{date}/{study key}/{series key}/" for a new object; empty when the date is not 8
// digits or a key is not 8 upper-case hexadecimal digits.
std::string SeriesFolderOf(std::string_view studyDate, std::string_view studyKey,
                           std::string_view seriesKey);

// root + "/" + series folder + SOP Instance UID + ".dcm"; empty when the folder is not
// safe, the UID is not a valid UID or the result would leave the root.
std::string ObjectFilePath(StoreRoot root, std::string_view seriesFolder,
                           std::string_view sopInstanceUID);

// The first existing file of the object under the configured root, then the program's
// own; empty when neither holds it or a name is unsafe.
std::string FindObjectFile(std::string_view seriesFolder, std::string_view sopInstanceUID);

// Where a refused object goes under rejected/: the same layout, with names that cannot
// leave the tree whatever the object holds. The date is the Study Date when it is 8
// digits, else today's; the keys are CRC keys of the UIDs as received (safe for any
// text); the file is named by the SOP Instance UID when it is valid, else by a new
// unique UID. A refused object never takes another's place: the name is reserved by
// creating an empty owner-only file there (its folders made), and when the name is
// taken a suffix "-1", "-2", ... goes before ".dcm". The writer replaces that file; a
// caller that does not write removes it. Empty (and logged) when no file can be made.
std::string RejectedObjectPath(const DcmObj& dataSet);

// True when `path` lies strictly below `root` once both are normalised.
bool IsUnderRoot(std::string_view root, std::string_view path);

// True when `path` lies below `root` on disk too: the folder that holds it, with every
// symbolic link resolved, is the resolved root or a folder inside it. What is renamed
// or removed through such a path is inside the store, whatever links the tree holds.
bool IsPhysicallyUnderRoot(const std::string& root, const std::string& path);

// The roots that hold stored objects: the configured image folder, then the program's
// own, once when both are the same folder.
std::vector<StoreRoot> ObjectRoots();

// The local date "yyyymmdd".
std::string LocalDate();

}  // namespace vrk

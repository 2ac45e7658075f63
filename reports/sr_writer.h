#pragma once
// The writer of the system's report documents: DICOM Basic Text Structured Reports of
// one fixed shape, a root CONTAINER titled by its caller that holds an observer-name
// item and one text item. Code items carry the system's own coding scheme.
#include <cstdint>
#include <string>

#include "core/dcm_obj.h"

namespace vrk {

inline constexpr const char* kBasicTextSRStorage = "1.2.840.10008.5.1.4.1.1.88.11";
inline constexpr const char* kExplicitVRLittleEndianUID = "1.2.840.10008.1.2.1";
inline constexpr const char* kReportCodingScheme = "ZELVANISOFT";
inline constexpr const char* kReportCodingSchemeVersion = "9999.5";

// Relationship codes: 1 "IS ROOT", 2 "CONTAINS", 3 "HAS OBS CONTEXT"; empty otherwise.
std::string SRRelationshipName(int32_t code);
// Value type codes: 1 "TEXT", 8 "PNAME", 11 "COMPOSITE"; empty otherwise.
std::string SRValueTypeName(int32_t code);

// Appends to `target` the sequence (group, element) holding one code item: Code Value,
// the system's Coding Scheme Designator and Version, Code Meaning.
void AddSRCode(DcmObj& target, uint16_t group, uint16_t element, const std::string& codeValue,
               const std::string& codeMeaning);

// Empties the document and lays down its header and root container, in tag order:
// creation date and time (now), SOP class and instance, modality "SR", an empty
// manufacturer, study, series, study ID, series and instance numbers, value type
// "CONTAINER", the title as concept name (code "1111") and continuity "SEPARATE".
// Explicit VR little endian.
void InitSRDocument(DcmObj& document, const std::string& studyInstanceUID,
                    const std::string& seriesInstanceUID, const std::string& sopInstanceUID,
                    const std::string& title, const std::string& studyID, int32_t seriesNumber,
                    int32_t instanceNumber);

// Appends one content item as an item (FFFE,E000) to `target`, the data set of a
// content sequence's items: relationship, value type, concept name, and the value as
// Text Value for TEXT (1) or Person Name for PNAME (8); other value types carry none.
void AddSRContentItem(DcmObj& target, const std::string& codeValue, const std::string& codeMeaning,
                      const std::string& value, int32_t valueType, int32_t relationship);

}  // namespace vrk

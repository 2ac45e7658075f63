/*
 * Builds report documents from the inside out: a nested data set is filled, encoded with a defined
 * length and only then appended to its holder. InitSRDocument lays down the header and the root
 * container, while AddSRContentItem adds items to a separate data set that the caller encodes as
 * the content sequence. The encoding of a holder must be set before anything is nested in it,
 * because NestedFor copies it downwards.
 */
#include "reports/sr_writer.h"

#include "reports/clock_text.h"
#include "studydb/image_store.h"

namespace vrk {

namespace {

// A nested data set encoded the way the data set that will hold it is.
DcmObj NestedFor(const DcmObj& holder) {
  // The nested bytes become part of the holder's value and are read with its settings, so a
  // different VR mode or byte order would make them unreadable.
  DcmObj nested;
  nested.explicitVR = holder.explicitVR;
  nested.bigEndian = holder.bigEndian;
  return nested;
}

// Appends `nested` to `target` as one item of defined length.
void AppendItem(DcmObj& target, const DcmObj& nested) {
  auto item = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*item, 0xFFFE, 0xE000, nested);
  target.Append(std::move(item));
}

}  // namespace

// An unlisted code is no error: AddSRContentItem writes the empty text into the relationship
// element.
std::string SRRelationshipName(int32_t code) {
  switch (code) {
    case 1: return "IS ROOT";
    case 2: return "CONTAINS";
    case 3: return "HAS OBS CONTEXT";
    default: return "";
  }
}

std::string SRValueTypeName(int32_t code) {
  switch (code) {
    case 1: return "TEXT";
    case 8: return "PNAME";
    case 11: return "COMPOSITE";
    default: return "";
  }
}

void AddSRCode(DcmObj& target, uint16_t group, uint16_t element, const std::string& codeValue,
               const std::string& codeMeaning) {
  DcmObj code = NestedFor(target);
  AddDcmTag(code, 0x0008, 0x0100, codeValue);
  AddDcmTag(code, 0x0008, 0x0102, kReportCodingScheme);
  // The scheme's version, "9999.5", is no UID: it goes where a version belongs, so
  // that the item stays valid (a Coding Scheme UID must be a registered UID).
  AddDcmTag(code, 0x0008, 0x0103, kReportCodingSchemeVersion);
  AddDcmTag(code, 0x0008, 0x0104, codeMeaning);
  // A sequence's value is the run of its items, so a second data set holds the one code item and
  // is encoded under the sequence's own tag.
  DcmObj sequence = NestedFor(target);
  AppendItem(sequence, code);
  auto tag = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*tag, group, element, sequence);
  target.Append(std::move(tag));
}

void InitSRDocument(DcmObj& document, const std::string& studyInstanceUID,
                    const std::string& seriesInstanceUID, const std::string& sopInstanceUID,
                    const std::string& title, const std::string& studyID, int32_t seriesNumber,
                    int32_t instanceNumber) {
  document.Clear();
  document.transferSyntax = kExplicitVRLittleEndianUID;
  document.explicitVR = true;
  document.bigEndian = false;
  AddDcmTag(document, 0x0008, 0x0012, LocalDate());
  AddDcmTag(document, 0x0008, 0x0013, LocalTimeText());
  AddDcmTag(document, 0x0008, 0x0016, kBasicTextSRStorage);
  AddDcmTag(document, 0x0008, 0x0018, sopInstanceUID);
  AddDcmTag(document, 0x0008, 0x0060, "SR");
  // Manufacturer is a Type 2 attribute: it may be empty but must be present.
  AddDcmTag(document, 0x0008, 0x0070, "");
  AddDcmTag(document, 0x0020, 0x000D, studyInstanceUID);
  AddDcmTag(document, 0x0020, 0x000E, seriesInstanceUID);
  AddDcmTag(document, 0x0020, 0x0010, studyID);
  AddDcmTag(document, 0x0020, 0x0011, std::to_string(seriesNumber));
  AddDcmTag(document, 0x0020, 0x0013, std::to_string(instanceNumber));
  AddDcmTag(document, 0x0040, 0xA040, "CONTAINER");
  AddSRCode(document, 0x0040, 0xA043, "1111", title);
  AddDcmTag(document, 0x0040, 0xA050, "SEPARATE");
}

void AddSRContentItem(DcmObj& target, const std::string& codeValue, const std::string& codeMeaning,
                      const std::string& value, int32_t valueType, int32_t relationship) {
  DcmObj item = NestedFor(target);
  AddDcmTag(item, 0x0040, 0xA010, SRRelationshipName(relationship));
  AddDcmTag(item, 0x0040, 0xA040, SRValueTypeName(valueType));
  AddSRCode(item, 0x0040, 0xA043, codeValue, codeMeaning);
  // Both value elements have higher numbers than the concept name (A043), so writing them last
  // keeps the item in tag order.
  if (valueType == 1) AddDcmTag(item, 0x0040, 0xA160, value);
  if (valueType == 8) AddDcmTag(item, 0x0040, 0xA123, value);
  AppendItem(target, item);
}

}  // namespace vrk

/*
 * Reads a structured report in one walk and writes its values as lines. A single Parameter, passed
 * by reference through the whole walk, gathers a content item until AddItem moves it into the
 * current container. Two encodings lead to two paths: a sequence of defined length is walked by
 * ReadNested first, and ReadStructured then finds its codes already gathered; the elements of a
 * sequence of undefined length follow it in the same list, so ReadFlat only sets flags in Walk,
 * and CloseSequence does the work at the sequence's end. Lines runs after the walk and formats the
 * containers.
 */
#include "reports/sr_text.h"

#include <utility>

#include "core/element_view.h"
#include "core/text_helpers.h"

namespace vrk {

namespace {

constexpr const char* kIndent = "     ";
constexpr const char* kLineBreak = "\r\n";

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The same delimiter closes a sequence of undefined length and a run of encapsulated fragments, so
// ReadElement uses this test for both counters.
bool IsSequenceEnd(const ElementView& tag) { return tag.Is(0xFFFE, 0xE0DD); }

// A text value as it was written: only the blanks and NULs that pad a value to even
// length are taken off its end.
std::string WrittenText(const ElementView& tag) {
  std::string text(tag.Bytes());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

// Per data set walked: its depth and VR encoding, the sequences of undefined length still
// open (their elements follow them in the list: the flat mode), encapsulated data still
// open (its fragments hold no data set), and the code sequences met in flat mode whose
// end is still to come.
struct SRText::Walk {
  int32_t depth = 0;
  bool explicitVR = false;
  int32_t openSequences = 0;
  int32_t openFragments = 0;
  bool conceptName = false;
  bool units = false;
  bool conceptCode = false;
};

// Containers do not nest here: a new one closes the one before it, so items of an outer container
// that follow an inner one are gathered under the inner one.
void SRText::StartContainer() {
  if (current_) containers.push_back(std::move(current_));
  current_ = std::make_unique<Container>();
}

void SRText::AddItem(Parameter& item) {
  // A value met before the first CONTAINER is dropped, and the item keeps its fields.
  if (!current_) return;
  current_->parameters.push_back(std::make_unique<Parameter>(std::move(item)));
  // A moved-from string has unspecified content, hence the reset. It also empties the value type,
  // so a second value element cannot be added under the old type.
  item = Parameter{};
}

// Code Value and Code Meaning go to the same two fields whether they belong to a concept name, a
// concept code or units. The later code overwrites the earlier one, so the callers must save a
// concept name to text in time.
void SRText::ReadItemValue(const ElementView& tag, Parameter& item) {
  if (tag.Is(0x0008, 0x0100)) {
    item.value = tag.GetString();
  } else if (tag.Is(0x0008, 0x0104)) {
    item.name = tag.GetString();
  } else if (tag.Is(0x0040, 0xA120) && item.valueType == "DATETIME") {
    item.value = tag.GetString();
    AddItem(item);
  } else if (tag.Is(0x0040, 0xA121) && item.valueType == "DATE") {
    item.value = tag.GetString();
    AddItem(item);
  } else if (tag.Is(0x0040, 0xA160) && item.valueType == "TEXT") {
    item.text = WrittenText(tag);
    AddItem(item);
  } else if (tag.Is(0x0040, 0xA30A) && item.valueType == "NUM") {
    item.name = item.text;  // the concept name, saved before the units code replaced it
    item.value = tag.GetString();
    AddItem(item);
  }
}

void SRText::ReadHeader(const ElementView& tag) {
  if (tag.group == 0x0008) {
    switch (tag.element) {
      case 0x0012: reportDate = tag.GetString(); break;
      case 0x0013: reportTime = tag.GetString(); break;
      case 0x0020: studyDate = tag.GetString(); break;
      // Content Date only fills an empty field while Instance Creation Date overwrites it, so a
      // creation date that is not empty wins in either order. The times work the same way.
      case 0x0023: if (reportDate.empty()) reportDate = tag.GetString(); break;
      case 0x0033: if (reportTime.empty()) reportTime = tag.GetString(); break;
      case 0x0050: accessionNumber = tag.GetString(); break;
      case 0x0090: referringPhysician = tag.GetString(); break;
      case 0x1030: studyDescription = tag.GetString(); break;
      default: break;
    }
  } else if (tag.group == 0x0010) {
    switch (tag.element) {
      case 0x0010: patientName = tag.GetString(); break;
      case 0x0020: patientID = tag.GetString(); break;
      case 0x0030: patientBirthDate = tag.GetString(); break;
      case 0x0040: patientSex = tag.GetString(); break;
      default: break;
    }
  } else if (tag.Is(0x0040, 0xA491)) {
    complete = tag.GetString() == "COMPLETE";
  } else if (tag.Is(0x0040, 0xA075)) {
    observerName = tag.GetString();
  }
}

// At this point a sequence has only been opened and its codes are still to come, so nothing can be
// taken from the item yet except the concept name of a NUM, gathered earlier.
void SRText::ReadFlat(const ElementView& tag, Walk& walk, Parameter& item) {
  if (tag.Is(0x0040, 0xA040)) {
    item.valueType = tag.GetString();
    if (item.valueType == "CONTAINER") StartContainer();
  } else if (tag.Is(0x0040, 0xA043)) {
    walk.conceptName = true;
  } else if (tag.Is(0x0040, 0xA168)) {
    walk.conceptCode = true;
  } else if (tag.Is(0x0040, 0x08EA)) {
    walk.units = true;
    if (item.valueType == "NUM") item.text = item.name;
  }
}

// Traced for a NUM with concept "Length" and units "mm", "millimeter": A043 copies "Length" to
// text, the units code then leaves "mm" in value and "millimeter" in name, and 08EA copies "mm" to
// units. The Numeric Value element, coming later, restores name from text.
void SRText::ReadStructured(const ElementView& tag, Parameter& item) {
  if (tag.Is(0x0040, 0xA040)) {
    item.valueType = tag.GetString();
    // An item of a type that is not gathered, such as PNAME, never reaches the reset in AddItem;
    // its name and value must not leak into the next item.
    item.name.clear();
    item.value.clear();
    if (item.valueType == "CONTAINER") StartContainer();
  } else if (tag.Is(0x0040, 0xA043)) {
    if (item.valueType == "CONTAINER") {
      if (current_) current_->title = item.name;
      item.valueType.clear();
      item.name.clear();
      item.value.clear();
    }
    if (item.valueType == "CODE" || item.valueType == "NUM") item.text = item.name;
  } else if (tag.Is(0x0040, 0xA168)) {
    if (item.valueType == "CODE") {
      // Before the swap text holds the concept and name the code's meaning. For the concept
      // "Finding" coded as "Nodule", the swap gives name "Finding" and text "Nodule".
      std::swap(item.text, item.name);
      AddItem(item);
    }
  } else if (tag.Is(0x0040, 0x08EA)) {
    if (item.valueType == "NUM") item.units = item.value;
  }
}

// A flag is used up by the first sequence end after it was set. This relies on a code sequence
// holding no further sequence of undefined length.
void SRText::CloseSequence(Walk& walk, Parameter& item) {
  if (walk.conceptName) {
    if (item.valueType == "CONTAINER") {
      if (current_) current_->title = item.name;
      item.name.clear();
      item.value.clear();
    } else if (item.valueType == "CODE") {
      item.text = item.name;
    }
    walk.conceptName = false;
  }
  if (walk.units) {
    if (item.valueType == "NUM") {
      item.units = item.value;
      item.value.clear();
    }
    walk.units = false;
  }
  if (walk.conceptCode) {
    if (item.valueType == "CODE") {
      std::swap(item.text, item.name);
      AddItem(item);
    }
    walk.conceptCode = false;
  }
  --walk.openSequences;
}

void SRText::ReadElement(const ElementView& tag, Walk& walk, Parameter& item) {
  // Fragments of encapsulated data (an icon's pixel data) hold no data set.
  if (walk.openFragments > 0) {
    if (IsSequenceEnd(tag)) --walk.openFragments;
    return;
  }
  // Fragments are items of group FFFE too; without this count they would be walked as nested data
  // sets.
  if (tag.IsUndefinedLength() && tag.group != 0xFFFE && tag.vr != "SQ") {
    ++walk.openFragments;
    return;
  }
  // Counted before the test below, so that the opening sequence itself already goes to ReadFlat,
  // which sets its flag.
  if (tag.vr == "SQ" && tag.IsUndefinedLength()) ++walk.openSequences;
  if (tag.Is(0x0040, 0xA123)) observerName = tag.GetString();
  ReadItemValue(tag, item);
  if (walk.openSequences > 0) {
    ReadFlat(tag, walk, item);
    if (IsSequenceEnd(tag)) CloseSequence(walk, item);
    return;
  }
  const bool nested = (tag.vr == "SQ" && !tag.IsUndefinedLength()) || tag.group == 0xFFFE;
  if (nested) {
    // The children come first, as ReadStructured needs their codes. A sequence and its item take
    // one level each, so a limit of 64 admits 32 nested sequences of defined length; deeper
    // content is skipped.
    if (walk.depth < kMaxSRDepth && tag.HasValue()) ReadNested(tag, walk, item);
  } else if (walk.depth == 0) {
    ReadHeader(tag);
  }
  ReadStructured(tag, item);
}

void SRText::ReadNested(const ElementView& tag, const Walk& outer, Parameter& item) {
  Walk walk;
  walk.depth = outer.depth + 1;
  walk.explicitVR = outer.explicitVR;
  ElementViewWalker elements(tag.value, tag.length, walk.explicitVR, tag.bigEndian);
  ElementView element;
  // What was read before a malformed element counts.
  while (!elements.AtEnd() && elements.Next(element) == ReadStatus::Ok) ReadElement(element, walk, item);
}

void SRText::Read(const DcmObj& dataSet, int32_t depth, Parameter& item) {
  Walk walk;
  walk.depth = depth;
  walk.explicitVR = dataSet.explicitVR;
  for (const auto& entry : dataSet.tags) ReadElement(ElementView::Of(*entry), walk, item);
  // The last container has no successor to push it, so the end of the top level does.
  if (depth == 0 && current_) containers.push_back(std::move(current_));
}

std::string SRText::Lines(bool labels) const {
  std::vector<std::string> lines;
  for (const auto& container : containers) {
    // This is the title FillDocument gives the system's own reports. Under it CODE, DATE and
    // DATETIME items are left out, while TEXT and NUM items still become lines.
    const bool reportContainer = container->title == "Radiology Report";
    for (const auto& parameter : container->parameters) {
      const Parameter& p = *parameter;
      if (p.valueType == "TEXT") {
        const std::string text = labels ? Trim(p.text) : p.text;
        if (Trim(text).empty() || Contains(p.name, "Html")) continue;
        if (!Contains(text, "html")) {
          lines.push_back(labels ? kIndent + text : text);
        } else {
          std::string page = HtmlToText(text);
          if (labels) {
            lines.push_back(page);  // its own lines, then the line break of its item
          } else {
            // HtmlToText ends every line with a break, and the loop below puts its own between
            // lines, so the last one comes off: "a\r\nb\r\n" becomes "a\r\nb".
            if (page.size() >= 2) page.resize(page.size() - 2);
            lines.push_back(page);
          }
        }
      } else if (p.valueType == "NUM") {
        lines.push_back(std::string(labels ? kIndent : "") + p.name + ": " + p.value + " " + p.units);
      } else if (p.valueType == "CODE" && !reportContainer) {
        lines.push_back(std::string(labels ? kIndent : "") + p.name + ": " + p.text);
      } else if ((p.valueType == "DATE" || p.valueType == "DATETIME") && !reportContainer) {
        lines.push_back(std::string(labels ? kIndent : "") + p.name + ": " + DisplayDate(p.value));
      }
    }
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (labels || i + 1 < lines.size()) out += kLineBreak;
  }
  return out;
}

std::string SRText::ToText(const DcmObj& dataSet, bool labels) {
  containers.clear();
  current_.reset();
  Parameter item;
  Read(dataSet, 0, item);
  return Lines(labels);
}

}  // namespace vrk

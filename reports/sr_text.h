#pragma once
// The reader of structured reports into text: one walk over a report collects the
// patient and study values of its header, its completion flag and observer, and gathers
// its content items into a flat list of containers, each holding the values read below
// it; ToText writes those values as lines. It reads the system's own reports and those
// of other systems, with sequences of defined or undefined length.
//
// Reports arrive from the network and on discs and are read on the viewer's loader
// threads: the walk never reads outside an element's value, descends at most
// kMaxSRDepth defined-length levels, and reads nested items in place (element_view.h):
// however deep a report nests, the walk holds no copy of its content.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

inline constexpr int32_t kMaxSRDepth = 64;

// One value of a content item. By value type:
//   TEXT           name = concept meaning, value = concept code value, text = Text Value
//   CODE           name = concept meaning, value = concept code's value, text = its meaning
//   NUM            name = concept meaning, value = Numeric Value, units = units code value,
//                  text = the concept meaning again
//   DATE, DATETIME name = concept meaning, value = the Date or DateTime
struct Parameter {
  std::string valueType;
  std::string name;
  std::string value;
  std::string units;
  std::string text;
};

struct Container {
  std::string title;     // the container's concept meaning
  std::string reserved;  // stays empty
  std::vector<std::unique_ptr<Parameter>> parameters;
};

struct ElementView;

class SRText {
 public:
  SRText() = default;
  SRText(const SRText&) = delete;
  SRText& operator=(const SRText&) = delete;

  // Header values, from the top level of the report, trimmed.
  std::string reportDate;  // Instance Creation Date, else Content Date
  std::string reportTime;  // Instance Creation Time, else Content Time
  std::string studyDate;
  std::string patientName;
  std::string patientID;
  std::string patientBirthDate;
  std::string patientSex;
  std::string accessionNumber;
  std::string referringPhysician;
  std::string studyDescription;
  // The last Person Name met anywhere, or the top-level Verifying Observer Name when
  // that comes later.
  std::string observerName;
  bool complete = false;  // the top-level Completion Flag is "COMPLETE"
  std::vector<std::unique_ptr<Container>> containers;

  // Walks one data set; `item` is the content item being gathered. The data set is
  // only read.
  void Read(const DcmObj& dataSet, int32_t depth, Parameter& item);

  // The report's text: every gathered value as a line (see sr_text.cpp). With
  // `labels` off the lines carry no indent and no closing line break, and text values
  // stand as they were written, so that a report read for editing and saved again
  // keeps its text. Each call reads the report afresh.
  std::string ToText(const DcmObj& dataSet, bool labels = true);

 private:
  struct Walk;
  void StartContainer();
  void AddItem(Parameter& item);
  // One element of the data set that `walk` goes through.
  void ReadElement(const ElementView& tag, Walk& walk, Parameter& item);
  // The data set encoded in the value of a sequence or item of defined length.
  void ReadNested(const ElementView& tag, const Walk& outer, Parameter& item);
  void ReadItemValue(const ElementView& tag, Parameter& item);
  void ReadHeader(const ElementView& tag);
  void ReadFlat(const ElementView& tag, Walk& walk, Parameter& item);
  void ReadStructured(const ElementView& tag, Parameter& item);
  void CloseSequence(Walk& walk, Parameter& item);
  std::string Lines(bool labels) const;

  std::unique_ptr<Container> current_;
};

// The text of an HTML or XML page: the characters outside tags, one line per source
// line that has any, each followed by "\r\n". UTF-8 text (declared, or recognised by
// its lead bytes) is turned into the reports' 8-bit text. Entities stay as written.
std::string HtmlToText(std::string_view text);

}  // namespace vrk

// Fuzz target: arbitrary data sets read as structured reports, as the viewer's loaders
// and the report editor read them. The first byte picks the form: a Part 10 file, or a
// bare data set in implicit VR, explicit VR little or big endian. Whatever is read, the
// report text comes out the same on every reading, and the report model takes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/buf_data.h"
#include "reports/report_template.h"
#include "reports/sr_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vrk::DcmObj ds;
  const int form = data[0] % 4;
  const bool bigEndian = form == 3;
  vrk::BufData buffer(bigEndian);
  buffer.ms.bytes.assign(data + 1, data + size);
  bool read = false;
  if (form == 0) {
    read = vrk::ReadPart10(ds, buffer, "fuzz", vrk::Part10Extent::Whole);
  } else {
    ds.explicitVR = form != 1;
    if (bigEndian) ds.transferSyntax = "1.2.840.10008.1.2.2";
    read = buffer.ReadDataSet(ds);
  }
  if (!read) return 0;
  vrk::SRText reader;
  const std::string text = reader.ToText(ds);
  if (reader.ToText(ds) != text) std::abort();
  vrk::SRText editing;
  editing.ToText(ds, false);
  vrk::ReportTemplate model;
  if (model.ReadSR(ds) != !text.empty()) std::abort();
  return 0;
}

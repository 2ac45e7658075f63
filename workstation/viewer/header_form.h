#pragma once
// `TDICOMHeader`, the header window: every data element of one DICOM file, a grid row
// each (group, element, length, VR, description, value), in file order. Made once at
// start-up; the viewer's DICOM button fills and shows it.
#include <QDialog>
#include <string>

#include "workstation/viewer/string_grid_widget.h"

namespace vrk {

class TDICOMHeader : public QDialog {
 public:
  TDICOMHeader();

  // Lists the file in the grid and takes the patient's name as the caption; false,
  // with the window unchanged, when the file cannot be read.
  bool Fill(const std::string& path);
  // Fill, then show the window modally; false when nothing was shown.
  bool ShowFile(const std::string& path);

  TStringGrid* StringGrid1;

 private:
  void FormCreate();
};

}  // namespace vrk

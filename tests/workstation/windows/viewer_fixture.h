#pragma once
// What the viewer's window tests share: series made of copies of pydicom's CT slice
// (each its own SOP Instance UID and position, in a chosen orientation), studies that
// hold them as the main window hands them over (image files listed, nothing read), a
// viewer on its own settings file, and the mouse sent to a cell with its buttons.
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <memory>
#include <string>

#include "core/dcm_obj.h"
#include "display/canvas.h"
#include "studydb/study_tree.h"
#include "window_fixture.h"
#include "workstation/viewer/viewer_form.h"

namespace vrk::test {

inline const char* kAxial = "1\\0\\0\\0\\1\\0";
inline const char* kSagittal = "0\\1\\0\\0\\0\\-1";

using Studies = std::vector<std::unique_ptr<DCMStudy>>;

// A list of the one study, as an opener hands it over.
inline Studies One(std::unique_ptr<DCMStudy> study) {
  Studies list;
  list.push_back(std::move(study));
  return list;
}

struct SeriesSpec {
  std::string uid;
  std::string modality = "CT";
  int images = 3;
  std::string orientation = kAxial;
  std::string number = "1";
  std::string description = "AXIAL";
};

class ViewerFixture : public ProgramFixture {
 protected:
  // Writes the series' files and returns the series as listed for a viewer.
  std::unique_ptr<DCMSeries> MakeSeries(const SeriesSpec& spec) {
    auto series = std::make_unique<DCMSeries>();
    series->SeriesInstanceUID = spec.uid;
    series->StudyInstanceUID = kStudyUID;
    series->Modality = spec.modality;
    series->SeriesNumber = spec.number;
    series->SeriesDescription = spec.description;
    for (int i = 0; i < spec.images; ++i) {
      DcmObj object;
      EXPECT_TRUE(object.Read(CorpusCT()));
      const std::string uid = spec.uid + "." + std::to_string(i + 1);
      object.SetTag(0x0008, 0x0018, uid);
      object.SetTag(0x0008, 0x0060, spec.modality);
      object.SetTag(0x0020, 0x000D, kStudyUID);
      object.SetTag(0x0020, 0x000E, spec.uid);
      object.SetTag(0x0020, 0x0013, std::to_string(i + 1));
      object.SetTag(0x0020, 0x0037, spec.orientation);
      // Axial slices 5 mm apart; sagittal ones through the middle of the axial ones.
      const std::string position = spec.orientation == kSagittal
                                       ? std::to_string(-20 - 5 * i) + "\\-64\\10"
                                       : "-64\\-64\\" + std::to_string(-5 * i);
      object.SetTag(0x0020, 0x0032, position);
      const std::string path = dir.file(uid + ".dcm");
      EXPECT_TRUE(object.Save(path, "1.2.840.10008.5.1.4.1.1.2", uid));
      auto image = std::make_unique<TImages>();
      image->fileName = path;
      image->sopInstanceUID = uid;
      series->Images.push_back(std::move(image));
    }
    series->ImageCount = spec.images;
    return series;
  }

  std::unique_ptr<DCMStudy> MakeStudy(const std::vector<SeriesSpec>& specs, const std::string& name = "DOE^JOHN") {
    auto study = std::make_unique<DCMStudy>();
    study->StudyInstanceUID = kStudyUID;
    study->PatientName = name;
    study->StudyDescription = "CHEST";
    study->StudyDate = "20240102";
    for (const SeriesSpec& spec : specs) study->Series.push_back(MakeSeries(spec));
    return study;
  }

  // A viewer opened on the studies, shown, its cells filled.
  TViewerFrm& Open(std::vector<std::unique_ptr<DCMStudy>> studies, int width = 1160, int height = 665) {
    viewer = std::make_unique<TViewerFrm>(services.settingsFile, 0);
    viewer->SetPrompt(&prompt);
    viewer->OpenStudy(std::move(studies), 0);
    // The offscreen desktop maximises the window to its own size; the tests want a
    // size of their choosing.
    viewer->showNormal();
    viewer->resize(width, height);
    QApplication::processEvents();
    WaitFor([&] { return viewer->cellsReady; });
    WaitForLoads();
    return *viewer;
  }

  // Every series of the viewer read in the background, and what was read drawn.
  void WaitForLoads() {
    EXPECT_TRUE(viewer->loaders.Pool().WaitIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(WaitFor([&] { return !viewer->loaders.RefreshPending() && !viewer->refreshRequested.load(); }));
  }

  static std::string CorpusCT() { return std::string(VRK_PYDICOM_CORPUS) + "/CT_small.dcm"; }

  // A mouse event as the window system delivers it to a cell (cell coordinates).
  static void Mouse(QWidget& cell, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
    QMouseEvent event(type, QPointF(at), cell.mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&cell, &event);
  }
  // Press at `from`, one move per point, release at the last.
  static void Drag(QWidget& cell, std::vector<QPoint> path, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(cell, QEvent::MouseButtonPress, button, button, path.front());
    for (size_t i = 1; i < path.size(); ++i) Mouse(cell, QEvent::MouseMove, Qt::NoButton, button, path[i]);
    Mouse(cell, QEvent::MouseButtonRelease, button, Qt::NoButton, path.back());
  }
  static void Wheel(QWidget& widget, QPoint at, int delta) {
    QWheelEvent event(QPointF(at), widget.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
  }

  static constexpr const char* kStudyUID = "1.2.826.0.1.3680043.2.1143.77";
  std::unique_ptr<TViewerFrm> viewer;
};

}  // namespace vrk::test

#pragma once
// The print window's film without its controls: film size, orientation and layout,
// the 330 x 330 preview, and the placing of images into the boxes by a click on the
// preview or by the viewer's arrow keys. The window (workstation/print_grid_form.h)
// shows what this holds.
#include <QImage>
#include <QRect>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

#include "core/scp_setup.h"
#include "print/film_box.h"

namespace vrk {

class DCMStudy;

// An image that the film takes: the viewer's active viewport (its presentation drawn
// for a box), or a still picture in tests and screen captures.
class FilmImageSource {
 public:
  virtual ~FilmImageSource() = default;
  virtual bool IsColour() const = 0;
  // Draws the image into the box bitmap, which is made at the box's size in the
  // background colour (8-bit grey or 24-bit colour). `paper` asks for dark corner texts
  // on white.
  virtual void RenderBox(QImage& box, bool paper) const = 0;
  // The millimetres of patient that a box of that size shows across (TrueSize); 0 when
  // unknown.
  virtual float RequestedSize(QSize /*box*/) const { return 0.0f; }
  // The texts the print jobs take from the image shown: the film session label and
  // the document name.
  virtual std::string AccessionNumber() const { return {}; }
  virtual std::string PatientName() const { return {}; }
  // The study the image belongs to (the DICOM PDF is stored into it); null when none.
  virtual const DCMStudy* Study() const { return nullptr; }
};

// A picture scaled into the box, keeping its proportions.
class StillImageSource : public FilmImageSource {
 public:
  explicit StillImageSource(QImage picture) : picture_(std::move(picture)) {}
  bool IsColour() const override;
  void RenderBox(QImage& box, bool paper) const override;
  std::string accession, patientName;
  const DCMStudy* study = nullptr;
  std::string AccessionNumber() const override { return accession; }
  std::string PatientName() const override { return patientName; }
  const DCMStudy* Study() const override { return study; }

 private:
  QImage picture_;
};

inline constexpr int kLayoutCount = 13;
inline constexpr int kFilmSizeCount = 9;
inline constexpr int kPreviewSize = 330;

class PrintGrid {
 public:
  float FilmWidth = 355.6f;   // millimetres, as oriented
  float FilmHeight = 431.8f;
  bool ColourFilm = false;
  int32_t CurrentBox = 0;
  int32_t LayoutIndex = 0;       // ComboBox1
  int32_t SizeIndex = -1;        // ComboBox2; -1 none
  int32_t OrientationIndex = 0;  // ComboBox3
  bool NewFilmPending = true;
  std::unique_ptr<FilmBox> CurrentFilm;
  // Image3: where the preview lies on the window, and what it shows.
  QRect PreviewRect{8, 100, kPreviewSize, kPreviewSize};
  QImage Preview;

  // The layout list of an orientation (0 portrait, else landscape).
  static QStringList FillLayouts(int32_t orientationIndex);
  static QStringList FilmSizes();
  // Columns and rows of a layout; false outside 0 to 12.
  static bool LayoutGrid(int32_t layoutIndex, int32_t orientationIndex, int32_t& columns, int32_t& rows);

  // The first activation after creation or a close: a new film from the print setup.
  void NewFilm(const PrintSetup& setup);
  // Closing the window: the film goes, the next activation makes a new one.
  void Close();
  void SetFilmSize();
  void ComboBox2Change();                   // film size: preview geometry, then layout
  void ComboBox1Change();                   // layout
  void ComboBox3Change(int32_t orientation);  // orientation: every box emptied
  void SetLayout(int32_t layoutIndex);
  // Size of a box in pixels at 7.5 pixels a millimetre.
  QSize BoxSize() const;
  // The box under a point of the preview (relative to it).
  int32_t BoxAt(int x, int y) const;
  // Image3MouseDown: fills the box under the point with the image, or empties it.
  void Click(int x, int y, const FilmImageSource& image);
  // The viewer's Right and Left arrows.
  void AddImage(const FilmImageSource& image);
  void RemoveLastImage();
  // Places a finished picture (a capture of the viewer window) into the current box.
  void PlaceCapture(const QImage& capture);
  // Composes the film into the preview.
  void Redraw();
  int32_t BoxCount() const;

  bool paper() const { return CurrentFilm && CurrentFilm->Medium == "PAPER"; }
  bool trueSize = false;

 private:
  void PrepareBox(int32_t index, const FilmImageSource& image);
  void Render(int32_t index, const FilmImageSource& image);
};

}  // namespace vrk

#pragma once
// The print window "PrintGrid" beside a viewer: film size, orientation and layout, the
// film preview that takes the viewer's image at a click, and the DICOM Print, Windows
// Print, DICOM PDF, Screen Capture and Hide buttons. The film itself is print/print_grid.h.
//
// The viewer hands the window its active image through SetImageSource and calls
// AddImage and RemoveLastImage for its arrow keys.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "print/print_grid.h"
#include "print/print_thread.h"

class QComboBox;
class QLabel;
class QPrinter;
class QToolButton;

namespace vrk {

class TPrintGrid : public QWidget {
 public:
  explicit TPrintGrid(QWidget* viewer = nullptr);
  ~TPrintGrid() override;

  // The viewer's side: the image of its active viewport (null when it shows none), a
  // snapshot that the window holds only while it uses it, and a picture of the whole
  // viewer window for Screen Capture.
  using ImageSource = std::function<std::shared_ptr<const FilmImageSource>()>;
  void SetImageSource(ImageSource activeImage);
  void SetScreenCapture(std::function<QImage()> capture);
  // The viewer's NavigateImage of its active viewport (or of all, when linked): +1 for
  // the next image, -1 for the previous.
  void SetNavigate(std::function<void(int)> navigate);
  // The printer of a Windows Print (the print dialog by default); null for Cancel.
  void SetPrinterChooser(std::function<std::unique_ptr<QPrinter>()> chooser);

  // The Right and Left arrow keys, of the viewer and of this window: the viewer's active
  // image into the next empty box, the last filled box emptied. After a placement (a
  // key or a click on the preview) the viewer has the focus again, where Up and Down
  // step its images.
  void AddImage();
  void RemoveLastImage();

  void FormActivate();
  void FormClose();
  void ComboBox1Change();
  void ComboBox2Change();
  void ComboBox3Change();
  void Image3MouseDown(int x, int y);
  void SpeedButton3Click();  // DICOM Print
  void SpeedButton4Click();  // Windows Print
  void SpeedButton5Click();  // DICOM PDF
  void SpeedButton2Click();  // Screen Capture
  void SpeedButton1Click();  // Hide

  // Print jobs still running.
  size_t RunningJobs() const { return jobs_.size(); }

  PrintGrid Grid;
  QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr;
  QLabel* Image3 = nullptr;
  QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr,
              *SpeedButton4 = nullptr, *SpeedButton5 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowFilm();
  void StartJob(bool windowsJob, std::unique_ptr<QPrinter> printer);
  void JobEnded(PrintThread* job, int result);
  void SetJobButtons(bool enabled);
  void Select(QComboBox* box, int index);
  void FocusViewer();

  ImageSource activeImage_;
  std::function<QImage()> capture_;
  std::function<void(int)> navigate_;
  std::function<std::unique_ptr<QPrinter>()> chooser_;
  struct Job {
    std::unique_ptr<PrintThread> thread;
    std::vector<qint64> printed;  // the box bitmaps the job took, by cache key
  };
  std::vector<Job> jobs_;
};

}  // namespace vrk

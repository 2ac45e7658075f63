/*
 * Shows the film being composed and turns choices, clicks, keys and buttons into calls on Grid,
 * which holds the film's state; ShowFilm then brings the window in line with it. Without a current
 * film these actions do nothing. The active image comes from a callback that is asked again at
 * each use. Printing runs beside the window: StartJob puts a PrintThread into jobs_, and JobEnded,
 * queued back to the window, empties the printed boxes and drops the job. A PDF is stored directly
 * in its button's handler.
 */
#include "workstation/print_grid_form.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolButton>
#include <QWheelEvent>

#include "core/log_writer.h"
#include "print/film_pdf.h"

namespace vrk {

namespace {

// Passes a press on with coordinates relative to the label, so that Grid.Click gets positions
// within the preview picture. The window is the label's parent and owns it; window_ is only a way
// back.
class Preview : public QLabel {
 public:
  explicit Preview(TPrintGrid* window) : QLabel(window), window_(window) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    window_->Image3MouseDown(event->position().toPoint().x(), event->position().toPoint().y());
  }

 private:
  TPrintGrid* window_;
};

QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& caption, int x, int y) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(caption);
  button->setGeometry(x, y, 110, 30);
  QFont font("Tahoma");
  font.setPixelSize(13);
  font.setBold(true);
  button->setFont(font);
  return button;
}

QComboBox* Combo(QWidget* parent, const char* name, int y) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setGeometry(97, y, 150, 21);
  return box;
}

}  // namespace

TPrintGrid::TPrintGrid(QWidget* viewer) : QWidget(viewer, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle("PrintGrid");
  setFixedSize(336, 571);
  setWindowOpacity(200.0 / 255.0);
  // Shown beside the viewer, whose keys place the images: the viewer keeps the focus.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(true);
  QPalette silver = palette();
  silver.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(silver);
  ComboBox1 = Combo(this, "ComboBox1", 3);
  ComboBox2 = Combo(this, "ComboBox2", 30);
  ComboBox3 = Combo(this, "ComboBox3", 55);
  ComboBox1->addItems(PrintGrid::FillLayouts(0));
  ComboBox2->addItems(PrintGrid::FilmSizes());
  ComboBox3->addItems({"PORTRAIT", "LANDSCAPE"});
  Image3 = new Preview(this);
  Image3->setObjectName("Image3");
  Image3->setGeometry(Grid.PreviewRect);
  SpeedButton3 = SpeedButton(this, "SpeedButton3", "DICOM Print", 59, 457);
  SpeedButton4 = SpeedButton(this, "SpeedButton4", "Windows Print", 175, 457);
  SpeedButton5 = SpeedButton(this, "SpeedButton5", "DICOM PDF", 59, 493);
  SpeedButton2 = SpeedButton(this, "SpeedButton2", "Screen Capture", 175, 493);
  SpeedButton1 = SpeedButton(this, "SpeedButton1", "Hide", 117, 529);
  // The activated signal comes only from a choice by the user, so setting an index in code does
  // not run these handlers.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
  // The default chooser returns null when the dialog is cancelled, and SpeedButton4Click then
  // starts no job. SetPrinterChooser can replace it.
  chooser_ = [this]() -> std::unique_ptr<QPrinter> {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), this);
    return dialog.exec() == QDialog::Accepted ? std::move(printer) : nullptr;
  };
}

// Jobs still running are waited for: they hold nothing of the window, and their ends
// posted to it are dropped with it.
TPrintGrid::~TPrintGrid() { jobs_.clear(); }

void TPrintGrid::SetImageSource(ImageSource activeImage) {
  activeImage_ = std::move(activeImage);
}
void TPrintGrid::SetScreenCapture(std::function<QImage()> capture) { capture_ = std::move(capture); }
void TPrintGrid::SetPrinterChooser(std::function<std::unique_ptr<QPrinter>()> chooser) {
  chooser_ = std::move(chooser);
}

void TPrintGrid::Select(QComboBox* box, int index) {
  const QSignalBlocker quiet(box);
  box->setCurrentIndex(index);
}

void TPrintGrid::ShowFilm() {
  Image3->setGeometry(Grid.PreviewRect);
  Image3->setPixmap(QPixmap::fromImage(Grid.Preview));
  // The layout names depend on the orientation, so the list is filled again at each call. Clearing
  // it loses the selection, which the saved index restores, with signals blocked meanwhile.
  const int layout = Grid.LayoutIndex;
  const QSignalBlocker quiet(ComboBox1);
  ComboBox1->clear();
  ComboBox1->addItems(PrintGrid::FillLayouts(Grid.OrientationIndex));
  ComboBox1->setCurrentIndex(layout);
}

void TPrintGrid::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormActivate();
}

// Runs at every showing of the window. A new film is begun only when one is pending; otherwise the
// film already in Grid appears again with its images.
void TPrintGrid::FormActivate() {
  if (Grid.NewFilmPending) {
    Grid.NewFilm(CurrentPrintSetup());
    Select(ComboBox2, Grid.SizeIndex);
    Select(ComboBox3, Grid.OrientationIndex);
  }
  ShowFilm();
}

void TPrintGrid::FormClose() {
  Grid.Close();
  hide();
}

void TPrintGrid::ComboBox1Change() {
  if (!Grid.CurrentFilm) return;
  Grid.SetLayout(ComboBox1->currentIndex());
  ShowFilm();
}

void TPrintGrid::ComboBox2Change() {
  if (!Grid.CurrentFilm) return;
  // The call below takes no index, so the choice has to be in Grid before it.
  Grid.SizeIndex = ComboBox2->currentIndex();
  Grid.ComboBox2Change();
  ShowFilm();
}

void TPrintGrid::ComboBox3Change() {
  if (!Grid.CurrentFilm) return;
  Grid.ComboBox3Change(ComboBox3->currentIndex());
  ShowFilm();
}

void TPrintGrid::Image3MouseDown(int x, int y) {
  // Null when no source is set or the source has no image; the shared pointer keeps the image
  // alive until the click is handled.
  const std::shared_ptr<const FilmImageSource> image = activeImage_ ? activeImage_() : nullptr;
  if (!Grid.CurrentFilm || image == nullptr) return;
  Grid.Click(x, y, *image);
  ShowFilm();
  FocusViewer();
}

void TPrintGrid::AddImage() {
  const std::shared_ptr<const FilmImageSource> image = activeImage_ ? activeImage_() : nullptr;
  if (!Grid.CurrentFilm || image == nullptr) return;
  Grid.AddImage(*image);
  ShowFilm();
  FocusViewer();
}

void TPrintGrid::RemoveLastImage() {
  if (!Grid.CurrentFilm) return;
  Grid.RemoveLastImage();
  ShowFilm();
  FocusViewer();
}

// Handles the plain arrow keys when this window has the focus itself; with a modifier held they go
// on to QWidget like other keys.
void TPrintGrid::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Right && event->modifiers() == Qt::NoModifier) return AddImage();
  if (event->key() == Qt::Key_Left && event->modifiers() == Qt::NoModifier) return RemoveLastImage();
  QWidget::keyPressEvent(event);
}

// Gives the keyboard back to the viewer after an image was placed or removed here. A hidden viewer
// or one that is already active is left alone.
void TPrintGrid::FocusViewer() {
  QWidget* viewer = parentWidget();
  if (viewer == nullptr || !viewer->isVisible() || viewer->isActiveWindow()) return;
  viewer->activateWindow();
  viewer->setFocus(Qt::OtherFocusReason);
}

// Hide and the two print buttons are switched together; PDF, capture and the combo boxes stay
// usable while a job runs.
void TPrintGrid::SetJobButtons(bool enabled) {
  for (QToolButton* button : {SpeedButton1, SpeedButton3, SpeedButton4}) button->setEnabled(enabled);
}

// The callers make sure that a current film exists, since it is dereferenced here. The text is the
// patient name for a Windows job and the accession number for a DICOM job, or empty without an
// active image.
void TPrintGrid::StartJob(bool windowsJob, std::unique_ptr<QPrinter> printer) {
  const std::shared_ptr<const FilmImageSource> image = activeImage_ ? activeImage_() : nullptr;
  const std::string text = image == nullptr ? std::string() : windowsJob ? image->PatientName() : image->AccessionNumber();
  Job job;
  job.thread = std::make_unique<PrintThread>(*Grid.CurrentFilm, windowsJob, Grid.ColourFilm,
                                             ComboBox3->currentIndex(), ComboBox2->currentIndex(), text);
  job.thread->Printer = std::move(printer);
  // The cache key identifies a picture's content and changes when the picture is replaced or
  // altered, so JobEnded can tell which boxes are still as printed.
  for (const ImageBox& box : Grid.CurrentFilm->Boxes) job.printed.push_back(box.Bitmap.cacheKey());
  // Moving the job into jobs_ moves only the owning pointer, so this address stays valid and
  // serves to find the job later.
  PrintThread* thread = job.thread.get();
  jobs_.push_back(std::move(job));
  SetJobButtons(false);
  Grid.CurrentBox = 0;
  thread->Start([this, thread](int result) {
    // The queued call runs JobEnded from the window's event loop, whichever thread reports the
    // result, so Grid and the widgets are touched only there.
    QMetaObject::invokeMethod(this, [this, thread, result] { JobEnded(thread, result); }, Qt::QueuedConnection);
  });
}

// A printed film is emptied, box by box where the window still holds what was printed:
// an image placed while the job ran stays for the next film.
void TPrintGrid::JobEnded(PrintThread* thread, int result) {
  for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
    if (it->thread.get() != thread) continue;
    // The thread may still be finishing after it reported its result, so it is waited for before
    // erase destroys it.
    it->thread->Wait();
    if (result == 0 && Grid.CurrentFilm) {
      // The layout may have changed during the job, so both counts bound the loop: with four boxes
      // printed and one left, only the first is compared.
      for (size_t i = 0; i < it->printed.size() && i < Grid.CurrentFilm->Boxes.size(); ++i) {
        ImageBox& box = Grid.CurrentFilm->Boxes[i];
        if (box.Bitmap.cacheKey() != it->printed[i]) continue;
        box = ImageBox();
        box.Bitmap = QImage(100, 100, QImage::Format_Grayscale8);
        box.Bitmap.fill(Qt::black);
      }
      Grid.Redraw();
      ShowFilm();
    }
    // The erase makes the iterator invalid, so the loop has to end here.
    jobs_.erase(it);
    break;
  }
  // With several jobs in the list, the buttons come back only after the last one has ended.
  if (jobs_.empty()) SetJobButtons(true);
}

void TPrintGrid::SpeedButton3Click() {
  if (Grid.CurrentFilm) StartJob(false, nullptr);
}

void TPrintGrid::SpeedButton4Click() {
  if (!Grid.CurrentFilm) return;
  std::unique_ptr<QPrinter> printer = chooser_ ? chooser_() : nullptr;
  if (printer) StartJob(true, std::move(printer));
}

void TPrintGrid::SpeedButton5Click() {
  const std::shared_ptr<const FilmImageSource> image = activeImage_ ? activeImage_() : nullptr;
  if (!Grid.CurrentFilm) return;
  // The PDF is stored for the active image's study, so without one nothing is written and the film
  // stays as it is.
  if (image == nullptr || image->Study() == nullptr) {
    WriteLog("ERROR, DICOM PDF, no study is shown");
    return;
  }
  // When storing fails the film keeps its images and can be tried again; only a stored film is
  // emptied, with the next image going to the first box.
  if (!StoreFilmPDF(*Grid.CurrentFilm, *image->Study(), Grid.FilmWidth, Grid.FilmHeight,
                    SizeIDText(ComboBox2->currentIndex())))
    return;
  Grid.CurrentFilm->ClearBoxes();
  Grid.CurrentBox = 0;
  Grid.Redraw();
  ShowFilm();
}

void TPrintGrid::SpeedButton2Click() {
  if (!Grid.CurrentFilm || !capture_) return;
  const QImage capture = capture_();
  // A capture without a picture is logged and leaves the film unchanged.
  if (capture.isNull()) WriteLog("ERROR, ScreenCapture, no picture of the viewer");
  else Grid.PlaceCapture(capture);
  ShowFilm();
}

void TPrintGrid::SpeedButton1Click() { FormClose(); }

void TPrintGrid::SetNavigate(std::function<void(int)> navigate) { navigate_ = std::move(navigate); }

// FormMouseWheel: turned towards the user, the next image.
void TPrintGrid::wheelEvent(QWheelEvent* event) {
  // Each event moves one image however far the wheel turned: -120 and -240 both give 1, and 120
  // gives -1. A purely horizontal turn has y at 0 and moves nothing.
  if (navigate_ && event->angleDelta().y() != 0) navigate_(event->angleDelta().y() < 0 ? 1 : -1);
  event->accept();
}

}  // namespace vrk

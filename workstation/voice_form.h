#pragma once
// The voice dictation window: records, plays and deletes recordings of the study shown
// in a viewer and sends them as one video object of that study. Modeless; each viewer
// makes one and the program one at start-up. The logic is Dictation's (dictation.h).
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "workstation/audio_device.h"
#include "workstation/dictation.h"
#include "workstation/services.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vrk {

class TVoiceFrm : public QDialog {
 public:
  // Without an audio device the system's is used.
  explicit TVoiceFrm(const Services& services, std::unique_ptr<AudioDevice> audio = nullptr,
                     QWidget* parent = nullptr);

  // The viewer's entry: the study of the dictation, the viewer's index and its active
  // cell; shows the window modeless.
  void OpenFor(const std::string& studyInstanceUID, int viewerIndex, int activeCell);

  // What the mouse wheel does over the window: steps the viewer's images (+1 next, -1
  // previous). Set by the viewer that owns the window; nothing happens without it.
  void SetImageStepper(std::function<void(int step)> stepper) { stepper_ = std::move(stepper); }

  Dictation& Recorder() { return dictation_; }

  QLabel* StaticText2;
  QLabel* Status;
  QLabel* Label1;
  QPushButton* Button1;
  QPushButton* Button6;
  QPushButton* Button2;
  QLabel* Record_List;
  QListWidget* ListBox1;
  QPushButton* Button4;
  QPushButton* Button5;
  QPushButton* Delete;
  QPushButton* Button3;
  QPushButton* Save;
  QLabel* Label2;
  QProgressBar* ProgressBar1;
  QTimer* Timer1;

  void FormCreate();
  void FormActivate();
  void FormClose();
  void Timer1Timer();
  void Button1Click();
  void Button6Click();
  void Button2Click();
  void ListBox1Click();
  void Button4Click();
  void Button5Click();
  void DeleteClick();
  void Button3Click();
  void SaveClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void MakeControls();
  void ShowList();
  void EnableSelection(bool enabled);

  Services services_;
  std::unique_ptr<AudioDevice> audio_;
  Dictation dictation_;
  std::function<void(int)> stepper_;
  qint64 lastWheel_ = 0;
};

}  // namespace vrk

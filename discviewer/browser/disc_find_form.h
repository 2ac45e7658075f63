#pragma once
// `TFindForm` of the disc viewer: its study browser, the program's main window. It
// shares only its class name with the workstation's main window, hence its own
// namespace. The window is thin: its state and logic live in DiscBrowser.
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "discviewer/browser/disc_browser.h"
#include "discviewer/browser/disc_settings.h"
#include "workstation/viewer/prompt.h"
#include "workstation/viewer/string_grid_widget.h"

namespace vrk::disc {

// What the browser reaches outside itself; tests put their own.
struct DiscServices {
  std::string settingsFile;
  Prompt* prompt = nullptr;
  // Opens a file or web address with the desktop's viewer; its result is not examined.
  std::function<void(const std::string&)> openWithDesktop;
  // Makes the viewer windows (start-up) and hands them studies (opening).
  std::function<void()> createViewers;
  std::function<void(StudyNodes)> handToViewer;
};

class TFindForm : public QWidget {
 public:
  TFindForm(DiscServices services, std::string commandLineFolder);
  ~TFindForm() override;

  DiscBrowser& Browser() { return browser_; }
  bool Started() const { return started_; }

  TStringGrid* StringGrid1;
  TStringGrid* StringGrid2;
  QLabel* Image1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn3;
  QPushButton* BitBtn4;

  // The event handlers, reachable by tests as by the controls.
  void StringGrid1MouseDown(int x, int y);
  void StringGrid1MouseUp(int x, int y);
  void StringGrid1Click();
  void StringGrid1DblClick();
  void StringGrid2DblClick();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void Image1Click();
  void BitBtn4Click();

  // The help file: "UserManual.pdf" in the current folder, else beside the program.
  std::string UserManualPath() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void DiscStartupLoad();
  void StringGrid1DrawCell(QPainter& canvas, int column, int row, const QRect& rect, unsigned state);
  void Open(Opening opening);
  void FormClose();

  DiscServices services_;
  DiscBrowser browser_;
  BrowserTexts texts_;
  bool started_ = false;
};

}  // namespace vrk::disc

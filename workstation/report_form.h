#pragma once
// The report editor: the text of the radiology report of the study shown in a viewer,
// or the addendum to a complete report, stored as a structured report of the study
// when the window closes. Modeless; each viewer has its own, and the program makes one
// at start-up. The logic is ReportEditor's (report_editor.h); the window shows it.
#include <QDialog>
#include <QRect>
#include <string>

#include "workstation/report_editor.h"
#include "workstation/services.h"

class QAction;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QStatusBar;
class QToolButton;
class QWidget;

namespace vrk {

class TReportForm : public QDialog {
 public:
  explicit TReportForm(const Services& services, QWidget* parent = nullptr);

  // The viewer's entry: hands over the study of its active cell (its texts are
  // copied), the file of the structured report shown there (empty for other images) and
  // its own index, then shows the window, which loads that report (again, when it was
  // open already). `viewerToolBar`, in screen coordinates, is what the window keeps
  // clear: it opens on that screen, below it (BelowToolBar); on the primary screen's
  // work area when it is empty.
  void OpenFor(const DCMStudy& study, const std::string& reportFile, int viewerIndex,
               const QRect& viewerToolBar = {});

  // The print with a printer that is already set up (the Print button's dialog sets one
  // up; a PDF printer for a file). The result of PrintReport.
  bool PrintReportTo(QPrinter& printer);

  ReportEditor& Editor() { return editor_; }

  QWidget* Panel1;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QToolButton* SpeedButton4;
  QToolButton* SpeedButton5;
  QToolButton* SpeedButton6;
  QToolButton* SpeedButton7;
  QToolButton* SpeedButton14;
  QComboBox* ComboBox1;
  QPlainTextEdit* RichEdit2;
  QPlainTextEdit* RichEdit1;
  QStatusBar* StatusBar;
  QMenu* FileMenu;
  QMenu* EditMenu;
  QAction* FileNew;
  QAction* FileOpen;
  QAction* FilePrint;
  QAction* FileExit;
  QAction* EditUndo;
  QAction* EditCut;
  QAction* EditCopy;
  QAction* EditPaste;
  QAction* AboutMenu;

  void FormCreate();
  void FormActivate();
  void FormClose();
  void AboutMenuClick();
  void FileExitClick();
  void SpeedButton14Click();
  void FileNewClick();
  void FileOpenClick();
  void EditUndoClick();
  void EditCutClick();
  void EditCopyClick();
  void EditPasteClick();
  void FilePrintClick();
  void ComboBox1Change();
  void RichEdit1Change();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void MakeControls();
  void MakeMenu();
  void Store();
  void PlaceBesideViewer();

  Services services_;
  ReportEditor editor_;
  QRect viewerToolBar_;
  bool placeWhenFramed_ = false;  // placed with a guessed frame
};

}  // namespace vrk

#pragma once
// `TViewerFrm`, the image viewer: up to six cells (`TChildImage`) in five layouts, a
// tool bar of tools, presets, cine rates and measurements, a column of study and series
// thumbnails on its left, and the buttons that open the print, report, voice and header
// windows. Two for the whole run, made by the main window's start-up with their indexes
// 0 and 1; viewer 1 is used only on a desktop of three monitors.
//
// Opening: the opener hands over the studies (each a copy, with its series and their
// image files listed) with OpenStudy. The viewer owns them until it closes; its cells
// keep copies of their own (window/level, zoom and annotations are per cell) whose
// display states point at the viewer's decoded images.
#include <QAction>
#include <QMenu>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "studydb/received_objects.h"
#include "studydb/study_tree.h"
#include "workstation/viewer/child_image.h"
#include "workstation/viewer/timer.h"
#include "workstation/viewer/viewer_timers.h"
#include "workstation/viewer/viewer_tools.h"

namespace vrk {

class Prompt;
class QtPrompt;
class TDICOMHeader;
class ThumbnailColumn;
struct SeriesPick;

// What a viewer offers. The workstation's has the print, report and voice buttons and
// keys, joins received objects to the studies it shows and keeps the measurement item
// checked at its close in the settings; the disc viewer's has none of the three
// windows, shows only what the medium holds and writes nothing.
enum class ViewerMode { Workstation, Disc };

class TViewerFrm : public QWidget {
 public:
  TViewerFrm(const std::string& settingsFile, int index, ViewerMode mode = ViewerMode::Workstation);
  ~TViewerFrm() override;
  int Index() const { return viewerIndex; }
  ViewerMode Mode() const { return mode_; }

  // Opens the viewer on `studies` (openers hand over at most six), on monitor
  // `monitorNumber`: closes it first when it still holds studies, takes the list and
  // shows the window; with `modalOver` set and fewer than two monitors it shows modally
  // over that window and returns when the viewer closes. An empty list only closes it.
  void OpenStudy(StudyNodes studies, int monitorNumber, QWidget* modalOver = nullptr);
  // Closes the viewer when it holds studies (their loads stop, the list is freed).
  void CloseStudies();
  bool HoldsStudies() const { return studyList != nullptr; }
  const StudyNodes* Studies() const { return studyList.get(); }

  // What the program gives each viewer: the boxes it asks with, the program's header
  // window, the other viewer (the two close each other).
  void SetPrompt(Prompt* prompt);
  void SetHeaderWindow(TDICOMHeader* header) { headerWindow_ = header; }
  void SetOtherViewer(TViewerFrm* other) { otherViewer_ = other; }
  // How a cell's series get read: by default on the viewer's loaders, in the background.
  void SetSeriesLoadStarter(TChildImage::SeriesLoadStarter starter) { loadStarter_ = std::move(starter); }

  // Tool bar and menus (names as the handlers use them).
  QToolBar* ToolBar1;
  QToolButton *HomeBtn, *ZoomBtn, *WLButton, *PanBtn, *ScrollBtn, *PlayBtn, *InvertBtn, *RulerBtn,
      *LayoutBtn, *ResetBtn, *DICOMBtn, *ReportBtn, *VoiceRecBtn, *PrintBtn, *CloseBtn;
  QMenu *LayoutMenu, *WLPresets, *Measurements, *CineRates;
  QAction *N1x11, *N1x21, *N1x31, *N2x21, *N2x31;
  std::array<QAction*, 4> WindowPresets{};              // Window11 .. Window41
  std::array<QAction*, std::size(kMeasureItems)> MeasureItems{};  // Length1 .. Arrow1
  std::array<QAction*, 6> CineRateItems{};              // N5fs1 .. N30fs1
  QScrollArea* ScrollBox1;
  QWidget* Panel1;

  // The viewer's state.
  bool firstActivationPending = true;
  bool cellsReady = false;
  bool windowLevelMode = false;
  bool measureMode = false;
  bool cineRunning = false;
  std::atomic<bool> refreshRequested{false};  // set by the loaders and the live update
  bool closedByOther = false;
  int cellCount = 1;
  int activeCell = -1;
  int monitorNumber = 0;
  int viewerIndex = 0;
  bool singlePort = false;
  std::array<std::unique_ptr<TChildImage>, 6> cells;
  // Shared with the loads and thumbnails still running, so that none outlives it.
  std::shared_ptr<StudyNodes> studyList;
  ViewerLoaders loaders;  // before the timers and cells that use it, so destroyed after them
  ThumbnailColumn* thumbnails = nullptr;  // in Panel1
  Timer Timer1;  // fills the cells (100 ms)
  Timer Timer2;  // the cine

  TChildImage* Cell(int i) const;
  TChildImage* ActiveCell() const { return Cell(activeCell); }

  // Operations of the cells as a group.
  void Display(int i);
  void ShowCells();
  int SelectedCell() const;
  void SetActiveCell(int i);
  void UpdateButtons();
  void NavigateImage(int i, int step);
  void BuildThumbnails();
  void ArrangeCells();
  // Every other cell of the layout drawn again with the active cell's reference line.
  void ShowReferenceLines();
  // The filling step of the 100 ms timer: the cells take the images loaded since, are
  // drawn with their loading bars; false (logged) when drawing failed.
  bool RefreshCells();
  // The viewer index of the series that a cell shows (matched by its UID), or -1.
  int ViewerSeriesIndex(const TChildImage& cell) const;

  // Layouts, presets, tools, buttons and keys.
  void N1x11Click() { ApplyLayout(1); }
  void N1x21Click() { ApplyLayout(2); }
  void N1x31Click() { ApplyLayout(3); }
  void N2x21Click() { ApplyLayout(4); }
  void N2x31Click() { ApplyLayout(6); }
  void ApplyLayout(int cells);
  void PresetClick(int preset);  // Window11Click .. Window41Click, F1 .. F4
  void ZoomBtnClick();
  void WLButtonClick();
  void PanBtnClick();
  void ScrollBtnClick();
  void RulerBtnClick();
  void MeasureItemClick(int item);  // Length1Click .. Arrow1Click
  void InvertBtnClick();
  void ResetBtnClick();
  void PlayBtnClick();
  void CineRateClick(int rate);  // N5fs1Click .. N30fs1Click
  void HomeBtnClick() { close(); }
  void CloseBtnClick() { close(); }
  void PrintBtnClick();
  void ReportBtnClick();
  void VoiceRecBtnClick();
  void DICOMBtnClick();
  // A key before it reaches a control; true when handled.
  bool FormShortCut(int key, Qt::KeyboardModifiers modifiers);
  void Timer1Timer();
  void Timer2Timer();

  // The windows the buttons open, one function each (the print window shows or hides).
  void ShowPrintWindow(bool show);
  bool PrintWindowVisible() const { return printWindowVisible_; }
  // The print window and paper printing come from the program (the disc viewer has
  // neither, and links nothing of printing): the print window, made at the first press
  // of the Print button as a child of the viewer, its arrow keys, and Ctrl+P.
  struct PrintHooks {
    std::function<QWidget*(TViewerFrm&)> make;
    std::function<void(QWidget& printWindow, bool add)> arrow;
    std::function<void(TViewerFrm&, TChildImage&)> paperPrint;
  };
  void SetPrintHooks(PrintHooks hooks) { printHooks_ = std::move(hooks); }
  // Null before the first press of the Print button.
  QWidget* PrintWindow() const { return printForm_; }
  // What Screen Capture places on the film: the client area as shown, without the
  // thumbnail column; grey unless a cell of the layout shows a colour image.
  QImage CaptureForPrint();
  // Ctrl+P: the pages of the active cell's report series on paper.
  void WindowsPrint(TChildImage& cell);
  // The report editor and the dictation window come from the program as well (the disc
  // viewer has neither, and links nothing of report editing or sound): the editor on the
  // texts of a shown image's study with the file of a shown report (else empty), and the
  // dictation window for a study.
  struct ReportHooks {
    std::function<void(TViewerFrm&, const DCMStudy& study, const std::string& reportFile)> report;
    std::function<void(TViewerFrm&, const std::string& studyInstanceUID)> voice;
  };
  void SetReportHooks(ReportHooks hooks) { reportHooks_ = std::move(hooks); }
  void ShowReportWindow(TChildImage& cell);
  void ShowVoiceWindow(const std::string& studyUID);
  void ShowHeaderWindow(const std::string& file);

  // The mouse as the viewer routes it, in the viewer's client coordinates.
  void RouteMove(int x, int y, Qt::MouseButtons buttons);
  void RoutePress(TChildImage& cell, Qt::MouseButton button, int x, int y);
  void RouteRelease(TChildImage& cell, Qt::MouseButton button, int x, int y);
  void RouteDoubleClick();
  void RouteWheel(int delta, int x);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildToolBar();
  void BuildMenus();
  // The one place that decides which of the windows' buttons the mode offers.
  void ShowModeButtons();
  // Ctrl+P, Left and Right serve the print window alone.
  static bool IsPrintWindowKey(int key, Qt::KeyboardModifiers modifiers);
  void FormActivate();
  void FormShow();
  void FormClose();
  void MakeCells();
  void SetToolsOfCells(bool windowLevel, bool zoom, bool scroll);
  void WaitForLoaders();
  void LoadersWoke();
  // The thumbnail column's hooks, onto the cells by Series Instance UID.
  bool PickToStart(const SeriesPick& pick, TChildImage& cell) const;
  void ThumbnailClicked(const SeriesPick& pick);
  void ThumbnailDragStarted(const SeriesPick& pick);
  void ThumbnailDropped(const SeriesPick& pick, QPoint globalPosition);
  int CheckedMeasureItem() const;

  std::string settingsFile_;
  ViewerMode mode_;
  // What the disc viewer's timer drains: nothing ever arrives in it.
  ReceivedObjectList noReceivedObjects_;
  std::unique_ptr<QtPrompt> ownPrompt_;
  Prompt* prompt_ = nullptr;
  TDICOMHeader* headerWindow_ = nullptr;
  std::unique_ptr<TDICOMHeader> ownHeader_;
  ReportHooks reportHooks_;
  TViewerFrm* otherViewer_ = nullptr;
  TChildImage::SeriesLoadStarter loadStarter_;
  bool printWindowVisible_ = false;
  QWidget* printForm_ = nullptr;  // a child of the viewer
  PrintHooks printHooks_;
};

}  // namespace vrk

#pragma once
// `TFindForm`, the workstation's main window: the server and filter controls, the
// study and series grids, the left button panel and the status bar. Its creation reads
// its settings and posts the start-up, which runs once the event loop does (folders,
// log, database, server lists, listener, viewers, housekeeping timer); closing it
// shuts the program down in order.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_messages.h"
#include "studydb/records.h"
#include "studydb/study_tree.h"
#include "workstation/find_form_settings.h"
#include "workstation/housekeeping.h"
#include "workstation/local_listener.h"
#include "workstation/local_study_list.h"
#include "workstation/remote_search.h"
#include "workstation/services.h"
#include "workstation/viewer/string_grid_widget.h"
#include "workstation/study_search.h"
#include "workstation/study_sender.h"
#include "workstation/viewer/timer.h"
#include "workstation/window_events.h"

namespace vrk {

class JobControl;
struct JobView;

struct ProgramWindows;
class TViewerFrm;

class TFindForm : public QMainWindow {
 public:
  // Creates the form and runs FormCreate. `windows` holds the program's other windows
  // once they exist; the start-up reaches them.
  TFindForm(const Services& services, ProgramWindows& windows);
  ~TFindForm() override;

  void FormCreate();
  bool Dispatch(QEvent* message);
  void Startup();
  void FormClose();

  // Study search (find_form_search.cpp).
  void ComboBox1Change();
  void SearchBtnClick();
  void TodayBtnClick();
  void AbortBtnClick();
  StudyFilters Filters() const;
  void AddFoundStudy(TStringGrid& grid, const StudyInfo& answer, int row);

  // The grids (find_form_grids.cpp).
  void StringGrid1DrawCell(QPainter& canvas, int column, int row, const QRect& rect, unsigned state);
  void StringGrid1MouseDown(Qt::MouseButton button, int x, int y);
  void StringGrid1MouseUp(Qt::MouseButton button, int x, int y);
  void StringGrid1Click();
  void StringGrid1DblClick();
  // SelectedStudySize from the rows ticked now (local archive; Select All calls it too).
  void RecomputeSelectedSize();
  // The size of a study's folders in units of 1,000 bytes; 0 when unknown.
  uint32_t GetStudySize(const std::string& studyInstanceUID);

  // Retrieval and small actions (find_form_retrieve.cpp).
  void StringGrid2DblClick();
  void MvStudyBtnClick();
  void BkUpBtnClick();
  // Hands a study to viewer 0, which owns it from then on: on the monitor the main
  // window is not on, modally over the main window on a desktop of one monitor.
  void OpenInViewer(std::unique_ptr<DCMStudy> study);
  // How long Move Study waits for the first retrieved object: ten rounds of two seconds.
  std::chrono::milliseconds MoveWaitBound{20000};

  // While a search, a retrieval or a send waits on the network, the window keeps working
  // through its messages; every action but Abort! is off meanwhile. The remote search,
  // the series list and the series retrieval run on a worker (RemoteSearch) and hand
  // their results to the window; their handlers return at once.
  bool Busy() const { return busy_ > 0; }

  void SetupBtnClick();
  void EchoBtnClick();
  void AboutBtnClick();
  void CheckBox1Click();
  void CheckBox2Click();
  void Timer1Timer();
  void JobPhase(int32_t action, const JobProgress& progress);
  // The medium jobs, made at start-up (which empties the work folder); null before.
  JobControl* Jobs() const { return jobControl_.get(); }
  void ShowLogLine(const platform::CopyDataRecord& record);
  void ShowFreeSpace();
  // Column widths of both grids as shares of their widths.
  void FormResize();

  // The actions on the ticked studies and the series grid's pop-up menu
  // (find_form_ticked.cpp).
  void ViewBtnClick();
  void DeleteBtnClick();
  void ArchiveBtnClick();
  void SelAllBtnClick();
  void Button1Click();
  void ComboBox2Change();
  // The files of the ticked studies relative to the image root; their size in units of
  // 1,000,000 bytes (the archive window's question).
  int32_t GetCheckedStudies(std::vector<std::string>& list);
  void StringGrid2MouseDown(Qt::MouseButton button, int x, int y);
  void DICOMPrint1Click();
  void PaperPrint1Click();
  void Send1Click();
  void Delete1Click();

  // The status bar's one text.
  void SetStatusText(const QString& text);
  QString StatusText() const;
  // The start-up has run / the window has closed.
  bool Started() const { return started_; }
  bool Closed() const { return closed_; }
  // The close found work that did not end within its bound (association workers, a
  // retrieval, a recording): it may still touch the process's lists, the database lock
  // and the log, so the process must end without destroying them.
  bool WorkLeftRunning() const { return workLeftRunning_; }

  // Process-wide values of the main window.
  std::string ProgramFolder;
  std::string WorkFolder;
  std::string SelectedAET, SelectedHost, SelectedPort;
  bool LocalServerSelected = true;
  uint32_t SelectedStudySize = 0;
  bool BurnPending = false;
  bool CopyToDrive = true;
  bool AbortRequested = false;
  bool HeaderPressed = true;
  bool SelectAllMode = true;  // the next Select All ticks every row
  FindFormSettings Settings;

  // Controls.
  QFrame *Panel1, *Panel2, *Panel3;
  QToolButton *ViewBtn, *SelAllBtn, *MvStudyBtn, *ArchiveBtn, *DeleteBtn, *BkUpBtn, *SetupBtn,
      *AboutBtn, *EndBtn;
  QLabel *Label8, *Label1, *Label2, *Label5, *Label6, *Label7, *Label4, *Label3;
  QComboBox *ComboBox1, *ComboBox2;
  QPushButton *EchoBtn, *SearchBtn, *TodayBtn, *Button1, *AbortBtn;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
  QCheckBox *CheckBox1, *CheckBox2;
  QDateEdit *DateTimePicker1, *DateTimePicker2;
  QProgressBar* ProgressBar1;
  TStringGrid *StringGrid1, *StringGrid2;
  QStatusBar* StatusBar1;
  QMenu* PopupMenu1;
  QAction *DICOMPrint1, *PaperPrint1, *Send1, *Delete1;
  Timer Timer1;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildButtonPanel();
  void BuildFilterPanel();
  void BuildGrids();
  void ApplySettingTexts();
  void FillServerLists(const char* localItem);
  void ScaleForTallDesktop();
  void StartListener();
  void StartJobControl();
  void ConnectTickedActions();
  void PrintSeriesPDFs(bool paper);
  TViewerFrm* Viewer(int index) const;
  void ReloadStudyList();

  // Turns every control but Abort! off for its life, and back as it was; a close asked
  // for meanwhile is carried out at its end.
  class BusyScope {
   public:
    explicit BusyScope(TFindForm& form);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    TFindForm& form_;
  };
  std::vector<QWidget*> BusyControls() const;
  void ShowStudyCount(size_t count);
  void SearchRemote(const StudyInfo& query);
  void EndRemoteSearch(const RemoteSearchResult& result);
  // The window's side of the work on the chosen node: busy (every action but Abort!
  // off) from its start until its end has been handed over.
  SendTarget RemoteTarget() const;
  bool StartRemoteWork(const std::function<bool()>& start);
  void EndRemoteWork();
  // The node's series of a study (as GetSeries makes them), handed to `then` on the
  // window's thread; none when the query failed or was aborted.
  using SeriesNodes = std::vector<std::unique_ptr<DCMSeries>>;
  void LoadRemoteSeries(const std::string& studyUID, std::function<void(SeriesNodes series)> then);
  SendPacer WindowPacer();
  // Retrieves one series of the node into our listener; `then` runs once the objects
  // had a moment to arrive.
  void RetrieveSeries(const std::string& studyUID, const std::string& seriesUID, std::function<void()> then);
  // Opens one series of a listed study from the local archive in viewer 0.
  void OpenSeriesFromDatabase(const std::string& studyUID, const std::string& seriesUID);
  void RetrieveTickedStudies();
  void SendTickedStudies();
  DocumentOpener DocumentOpenerOfWindow() const;
  JobView JobViewOfWindow();
  HousekeepingHooks HousekeepingOfWindow();
  StudyListHooks StudyListOfWindow();

  int busy_ = 0;
  bool closeWhenIdle_ = false;
  std::unique_ptr<BusyScope> remoteBusy_;  // while the remote work runs
  std::vector<std::pair<QWidget*, bool>> enabledBeforeBusy_;

  const Services& services_;
  ProgramWindows& windows_;
  std::unique_ptr<LocalListener> listener_;
  std::string version_;
  // The local studies the grid shows.
  LocalStudyList localStudies_;
  Housekeeping housekeeping_;
  QLabel* statusText_;
  bool started_ = false;
  bool closed_ = false;
  bool workLeftRunning_ = false;
  // Where recording threads post their phases. The form clears it before it goes away:
  // a thread that outlives the jobs' bound never posts to a window that no longer is.
  struct PhaseTarget {
    std::mutex lock;
    TFindForm* form = nullptr;
  };
  std::shared_ptr<PhaseTarget> phaseTarget_;
  std::unique_ptr<JobControl> jobControl_;
  // Its worker hands its results to this window's event loop; gone before the controls.
  RemoteSearch remote_;
  // Last: unregistered first, so that no status text arrives for a window going away.
  platform::WindowRegistration copyDataWindow_;
};

}  // namespace vrk

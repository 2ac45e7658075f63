#pragma once
// `TForm3`, the destination chooser: a small modal dialog in which the user picks the
// remote node that studies or series are sent to. Its list holds the AE titles of the
// server table's rows 1 on, item i standing for table row i + 1; the caller reads the
// node from the table at DestinationIndex + 1 after an OK.
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <string>
#include <vector>

namespace vrk {

class TForm3 : public QDialog {
 public:
  TForm3();

  // Replaces the list with the AE titles and chooses the first.
  void SetDestinations(const std::vector<std::string>& aeTitles);

  void Button1Click();  // OK: takes the chosen entry; nothing while none is chosen
  void Button2Click();  // Cancel

  // The item chosen at the last OK; -1 before any.
  int DestinationIndex = -1;

  QComboBox* ComboBox1;
  QPushButton* Button1;
  QPushButton* Button2;

 private:
  void EnableOk();
};

}  // namespace vrk

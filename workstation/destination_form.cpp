/*
 * Lets the user pick one destination from a list and keeps the OK button in step with it. Each
 * change of the current entry re-evaluates the button; OK copies the entry's index into
 * DestinationIndex and accepts, while Cancel leaves that index as it was.
 */
#include "workstation/destination_form.h"

#include "display/canvas.h"

namespace vrk {

TForm3::TForm3() {
  setObjectName("Form3");
  setWindowTitle("Select Destination");
  setFixedSize(336, 243);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setPlaceholderText("AETs");
  ComboBox1->setGeometry(88, 80, 145, 21);
  Button1 = new QPushButton("OK", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(80, 207, 75, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton("Cancel", this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(176, 207, 75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { EnableOk(); });
  EnableOk();
}

void TForm3::SetDestinations(const std::vector<std::string>& aeTitles) {
  ComboBox1->clear();
  for (const std::string& aet : aeTitles) ComboBox1->addItem(DisplayText(aet));
  // Index -1 means no choice, so an empty list leaves OK disabled.
  ComboBox1->setCurrentIndex(aeTitles.empty() ? -1 : 0);
  EnableOk();
}

void TForm3::Button1Click() {
  // OK without a chosen node would send to the table's header row.
  if (ComboBox1->currentIndex() < 0) return;
  // Set before accept(), so the index is in place once the dialog reports its result.
  DestinationIndex = ComboBox1->currentIndex();
  accept();
}

void TForm3::Button2Click() { reject(); }

void TForm3::EnableOk() { Button1->setEnabled(ComboBox1->currentIndex() >= 0); }

}  // namespace vrk

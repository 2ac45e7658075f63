// ReportTemplate::Load: the report template is a well-formed XHTML page read with Qt's
// XML DOM. Only the "head" and "body" children of the root are read: the texts of the
// "style" elements of the head are style rules; in the body, elements whose id names
// a block make that block present with their class, and the divs inside the patient and
// study blocks give the labels of their placeholders ("Patient ID: [PatientID]").
//
// The document is read without resolving anything outside it: external entities are
// never loaded, and a document that declares entities of its own is refused. Its size
// and depth are bounded before it is built, and it is walked without recursion.
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QXmlStreamReader>
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/files.h"
#include "reports/report_template.h"
#include "reports/text_encoding.h"

namespace vrk {

namespace {

// Template texts are UTF-8 XML; the model holds 8-bit text.
std::string ModelText(const QString& text) { return QStringToCp1252(text); }

bool IsTextChild(const QDomNode& node) { return node.nodeType() == QDomNode::TextNode; }

// The text of the node's last direct text child, or empty when it has none.
std::string LastTextChild(const QDomNode& node) {
  for (QDomNode child = node.lastChild(); !child.isNull(); child = child.previousSibling())
    if (IsTextChild(child)) return ModelText(child.nodeValue());
  return "";
}

// Checks the document before it is built: no entities declared by the document itself,
// and no element nested deeper than kMaxTemplateDepth. A document that is not well
// formed passes here and is refused by the parser, which says where.
bool Refused(const QByteArray& bytes, QString& reason) {
  QXmlStreamReader reader(bytes);
  int depth = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        if (!reader.entityDeclarations().isEmpty()) {
          reason = "entity declarations are not accepted";
          return true;
        }
        break;
      case QXmlStreamReader::StartElement:
        if (++depth > kMaxTemplateDepth) {
          reason = QString("elements nested deeper than %1 levels").arg(kMaxTemplateDepth);
          return true;
        }
        break;
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

// One element below a root, in document order, with the position one past its last
// descendant: the elements inside it are those at the positions between.
struct Walked {
  QDomElement element;
  size_t end = 0;
};

// The elements below `root` in document order, listed without recursion.
std::vector<Walked> Descendants(const QDomElement& root) {
  std::vector<Walked> list;
  std::vector<size_t> open;  // the elements whose descendants are being listed
  QDomElement element = root.firstChildElement();
  while (!element.isNull()) {
    open.push_back(list.size());
    list.push_back({element, 0});
    QDomElement next = element.firstChildElement();
    while (next.isNull() && !open.empty()) {
      Walked& done = list[open.back()];
      open.pop_back();
      done.end = list.size();
      next = done.element.nextSiblingElement();
    }
    element = next;
  }
  return list;
}

// The placeholders that a text child of a patient or study div may name.
struct Placeholder {
  const char* name;
  std::string* label;
};

// The labels that one div gives the placeholders, by position: the last that the div
// gives each, none for those it does not name.
using DivLabels = std::vector<std::optional<std::string>>;

// A label given to one placeholder by the div at a position of the walk.
struct GivenLabel {
  size_t position;
  std::string label;
};

class TemplateWalk {
 public:
  explicit TemplateWalk(ReportTemplate& model) : model_(model) {}

  void ReadHead(const QDomElement& head) {
    for (const Walked& walked : Descendants(head)) {
      if (walked.element.tagName() != "style") continue;
      for (QDomNode child = walked.element.firstChild(); !child.isNull(); child = child.nextSibling())
        if (IsTextChild(child)) model_.ParseStyle(ModelText(child.nodeValue()));
    }
  }

  // Every element below the body, in document order. The divs inside a patient or
  // study block give the labels of its placeholders, as if each block read every div
  // inside it in turn, later blocks after earlier ones; each div is read once, so
  // blocks nested in blocks cost no more than the divs they hold.
  void ReadBody(const QDomElement& body) {
    const std::vector<Walked> elements = Descendants(body);
    const std::vector<Placeholder> patient = PatientPlaceholders();
    const std::vector<Placeholder> study = StudyPlaceholders();
    std::vector<std::vector<GivenLabel>> patientLabels(patient.size()), studyLabels(study.size());
    std::vector<size_t> patientBlocks, studyBlocks;  // positions of the block elements
    for (size_t position = 0; position < elements.size(); ++position) {
      const Walked& walked = elements[position];
      const QDomElement& element = walked.element;
      const std::string id = ModelText(element.attribute("id"));
      const std::string cssClass = ModelText(element.attribute("class"));
      if (id == "header") Mark(model_.ReportHeader.cssClass, model_.ReportHeader.present, cssClass);
      if (id == "report") Mark(model_.ReportText.cssClass, model_.ReportText.present, cssClass);
      if (id == "signature") Mark(model_.ReportSignature.cssClass, model_.ReportSignature.present, cssClass);
      if (id == "footer") Mark(model_.ReportFooter.cssClass, model_.ReportFooter.present, cssClass);
      if (id == "patient") {
        Mark(model_.PatientData.cssClass, model_.PatientData.present, cssClass);
        patientBlocks.push_back(position);
      }
      if (id == "study") {
        Mark(model_.StudyData.cssClass, model_.StudyData.present, cssClass);
        studyBlocks.push_back(position);
      }
      if (element.tagName() != "div") continue;
      Collect(position, ReadDiv(element, patient, true), patientLabels);
      Collect(position, ReadDiv(element, study, false), studyLabels);
    }
    Apply(patientBlocks, elements, patient, patientLabels);
    Apply(studyBlocks, elements, study, studyLabels);
  }

 private:
  static void Mark(std::string& blockClass, bool& present, const std::string& cssClass) {
    blockClass = cssClass;
    present = true;
  }

  std::vector<Placeholder> PatientPlaceholders() {
    PatientBlock& p = model_.PatientData;
    return {{"PatientID", &p.PatientID.label},
            {"PatientName", &p.PatientName.label},
            {"PatientBD", &p.PatientBD.label},
            {"PatientSex", &p.PatientSex.label}};
  }

  std::vector<Placeholder> StudyPlaceholders() {
    StudyBlock& s = model_.StudyData;
    return {{"AccessionNumber", &s.AccessionNumber.label},
            {"StudyDate", &s.StudyDate.label},
            {"StudyDescription", &s.StudyDescription.label},
            {"Completion", &s.Completion.label},
            {"ReferringPhysician", &s.ReferringPhysician.label},
            {"ReportDate", &s.ReportDate.label}};
  }

  static void Collect(size_t position, DivLabels labels, std::vector<std::vector<GivenLabel>>& given) {
    for (size_t i = 0; i < labels.size(); ++i)
      if (labels[i]) given[i].push_back({position, std::move(*labels[i])});
  }

  // Each placeholder takes the last label given by a div inside the last block (in
  // document order) that holds any div naming it; the block element itself is none of
  // its divs.
  static void Apply(const std::vector<size_t>& blocks, const std::vector<Walked>& elements,
                    const std::vector<Placeholder>& names, const std::vector<std::vector<GivenLabel>>& given) {
    for (size_t i = 0; i < names.size(); ++i) {
      const std::vector<GivenLabel>& labels = given[i];
      for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        const size_t first = *block + 1;
        const size_t end = elements[*block].end;
        auto after = std::lower_bound(labels.begin(), labels.end(), end,
                                      [](const GivenLabel& label, size_t at) { return label.position < at; });
        if (after == labels.begin() || std::prev(after)->position < first) continue;
        *names[i].label = std::prev(after)->label;
        break;
      }
    }
  }

  // The direct children of a div, with the label that the text or element in front of
  // a placeholder gives it.
  static DivLabels ReadDiv(const QDomNode& div, const std::vector<Placeholder>& names, bool firstOnly) {
    DivLabels labels(names.size());
    std::string pending;
    for (QDomNode child = div.firstChild(); !child.isNull(); child = child.nextSibling()) {
      if (IsTextChild(child)) {
        const std::string text = ModelText(child.nodeValue());
        if (pending.empty()) pending = Trim(GetToken(1, "[", text));
        for (size_t i = 0; i < names.size(); ++i) {
          if (text.find(names[i].name) == std::string::npos) continue;
          labels[i] = pending;
          if (firstOnly) break;
        }
      }
      pending = LastTextChild(child);
    }
    return labels;
  }

  ReportTemplate& model_;
};

}  // namespace

bool ReportTemplate::Load(const std::string& path) {
  if (!platform::FileExists(path)) {
    WriteLog("WARNING, ReportTemplate::Load, File does not Exist: " + path);
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!platform::ReadWholeFile(path, bytes, error, kMaxTemplateBytes)) {
    WriteLog("ERROR, ReportTemplate::Load, " + path + ": " + error);
    return false;
  }
  const QByteArray content(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QString reason;
  QDomDocument document;
  int line = 0, column = 0;
  if (Refused(content, reason) || !document.setContent(content, false, &reason, &line, &column)) {
    WriteLog("ERROR, ReportTemplate::Load, " + QStringToCp1252(reason) +
             (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()));
    return false;
  }
  TemplateWalk walk(*this);
  const QDomElement root = document.documentElement();
  for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
    const QString name = child.tagName();
    if (name.compare("head", Qt::CaseInsensitive) == 0) walk.ReadHead(child);
    if (name.compare("body", Qt::CaseInsensitive) == 0) walk.ReadBody(child);
  }
  return true;
}

}  // namespace vrk

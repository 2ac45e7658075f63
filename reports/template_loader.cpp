// ReportTemplate::Load: the report template is a well-formed XHTML page read with Qt's
// XML DOM. Only the "head" and "body" children of the root are read: the texts of the
// "style" elements of the head are style rules; in the body, elements whose id names
// a block make that block present with their class, and the divs inside the patient and
// study blocks give the labels of their placeholders ("Patient ID: [PatientID]").
//
// The document is read without resolving anything outside it: external entities are
// never loaded, and a document that declares entities of its own is refused.
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QXmlStreamReader>
#include <array>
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

// An entity declared by the document itself, or a declaration that fails to parse.
bool DeclaresEntities(const QByteArray& bytes, QString& reason) {
  QXmlStreamReader reader(bytes);
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.tokenType() == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty()) {
      reason = "entity declarations are not accepted";
      return true;
    }
    if (reader.tokenType() == QXmlStreamReader::StartElement) break;
  }
  return false;
}

// The placeholders that a text child of a patient or study div may name.
struct Placeholder {
  const char* name;
  std::string* label;
};

class TemplateWalk {
 public:
  explicit TemplateWalk(ReportTemplate& model) : model_(model) {}

  void ReadHead(const QDomElement& head) {
    const QDomNodeList styles = head.elementsByTagName("style");
    for (int i = 0; i < styles.count(); ++i) {
      for (QDomNode child = styles.item(i).firstChild(); !child.isNull(); child = child.nextSibling())
        if (IsTextChild(child)) model_.ParseStyle(ModelText(child.nodeValue()));
    }
  }

  // Every element below the body, in document order.
  void ReadBody(const QDomElement& body) {
    for (QDomElement element = body.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
      ReadBlock(element);
      ReadBody(element);
    }
  }

 private:
  void ReadBlock(const QDomElement& element) {
    const std::string id = ModelText(element.attribute("id"));
    const std::string cssClass = ModelText(element.attribute("class"));
    if (id == "header") Mark(model_.ReportHeader.cssClass, model_.ReportHeader.present, cssClass);
    if (id == "report") Mark(model_.ReportText.cssClass, model_.ReportText.present, cssClass);
    if (id == "signature") Mark(model_.ReportSignature.cssClass, model_.ReportSignature.present, cssClass);
    if (id == "footer") Mark(model_.ReportFooter.cssClass, model_.ReportFooter.present, cssClass);
    if (id == "patient") {
      Mark(model_.PatientData.cssClass, model_.PatientData.present, cssClass);
      ReadDivs(element, PatientPlaceholders(), true);
    }
    if (id == "study") {
      Mark(model_.StudyData.cssClass, model_.StudyData.present, cssClass);
      ReadDivs(element, StudyPlaceholders(), false);
    }
  }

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

  // Every "div" inside the block (not the block itself), nested ones in their own right.
  void ReadDivs(const QDomElement& block, const std::vector<Placeholder>& names, bool firstOnly) {
    const QDomNodeList divs = block.elementsByTagName("div");
    for (int i = 0; i < divs.count(); ++i) ReadDiv(divs.item(i), names, firstOnly);
  }

  // The direct children of a div, with the label that the text or element in front of
  // a placeholder gives it.
  static void ReadDiv(const QDomNode& div, const std::vector<Placeholder>& names, bool firstOnly) {
    std::string pending;
    for (QDomNode child = div.firstChild(); !child.isNull(); child = child.nextSibling()) {
      if (IsTextChild(child)) {
        const std::string text = ModelText(child.nodeValue());
        if (pending.empty()) pending = Trim(GetToken(1, "[", text));
        for (const Placeholder& placeholder : names) {
          if (text.find(placeholder.name) == std::string::npos) continue;
          *placeholder.label = pending;
          if (firstOnly) break;
        }
      }
      pending = LastTextChild(child);
    }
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
  if (!platform::ReadWholeFile(path, bytes, error)) {
    WriteLog("ERROR, ReportTemplate::Load, " + error);
    return false;
  }
  const QByteArray content(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QString reason;
  QDomDocument document;
  int line = 0, column = 0;
  if (DeclaresEntities(content, reason) || !document.setContent(content, false, &reason, &line, &column)) {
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

/*
 * Turns a structured report into colour frames. InstallReportDrawers stores the variant and
 * registers SR2Image as the drawer; each call of SR2Image then prepares a ReportTemplate, reads
 * the data set into it, has BmpDoc draw the pages and copies them into the image's frames.
 */
#include "reports/sr_image.h"

#include <QImage>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/log_writer.h"
#include "display/waveform.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "reports/bmp_doc.h"
#include "reports/report_template.h"

namespace vrk {

namespace {

// A page's rows, top first, without the padding of its scan lines: R, G, B a pixel.
FrameRecord FrameOf(const QImage& page) {
  // QImage pads its scan lines to a multiple of 4 bytes, so rows are packed one by one: a page 850
  // pixels wide gives 2550 bytes of each 2552.
  const size_t row = static_cast<size_t>(page.width()) * 3;
  FrameRecord frame(row * static_cast<size_t>(page.height()));
  for (int y = 0; y < page.height(); ++y) std::memcpy(&frame[row * static_cast<size_t>(y)], page.constScanLine(y), row);
  return frame;
}

// Starts as the workstation, so a program that sets no variant gets the forced signature block.
std::atomic<ReportImageVariant> reportImageVariant{ReportImageVariant::kWorkstation};

}  // namespace

void SetReportImageVariant(ReportImageVariant variant) { reportImageVariant = variant; }

void PrepareReportModel(ReportTemplate& model, ReportImageVariant variant) {
  const std::string templates = platform::ProgramFolder() + "templates/";
  if (variant == ReportImageVariant::kDiscViewer) {
    StudyBlock& study = model.StudyData;
    study.AccessionNumber.label = "Accession Number: ";
    study.StudyDate.label = "Study Date: ";
    study.StudyDescription.label = "Description: ";
    study.ReferringPhysician.label = "Referring Physician: ";
    study.Completion.label = "Completion: ";
    study.ReportDate.label = "Report Date: ";
  } else {
    model.ReportSignature.present = true;
  }
  // Load comes after the labels and the signature flag, which are its starting values; the header
  // and footer images come last and so replace what the template gave for them.
  if (platform::FileExists(templates + "template.html")) model.Load(templates + "template.html");
  if (platform::FileExists(templates + "header.jpg")) {
    model.ReportHeader.present = true;
    model.ReportHeader.image = templates + "header.jpg";
  }
  if (platform::FileExists(templates + "footer.jpg")) {
    model.ReportFooter.present = true;
    model.ReportFooter.image = templates + "footer.jpg";
  }
}

void SR2Image(TImages& image, const DcmObj& dataSet) {
  // These values describe the drawn pages, not the data set, and stay set when an early return
  // below adds no frames.
  image.colour = true;
  image.bitsAllocated = 8;
  image.windowCentre = 127;
  image.windowWidth = 255;
  image.photometricInterpretation = "RGB";
  image.samplesPerPixel = 3;
  image.samplesPerPixelGiven = true;
  image.pixelForm = PixelForm::Rgb;
  image.unsupportedReason.clear();
  ReportTemplate model;
  PrepareReportModel(model, reportImageVariant.load());
  if (!model.ReadSR(dataSet)) {
    WriteLog("ERROR, SR2Image, ERROR reading DICOM SR");
    return;
  }
  BmpDoc document;
  std::vector<QImage> pages;
  document.Create(model, pages);
  image.numberOfFrames = static_cast<int32_t>(pages.size());
  image.columns = static_cast<uint16_t>(document.width);
  image.rows = static_cast<uint16_t>(document.height);
  if (image.numberOfFrames == 0 || image.columns == 0 || image.rows == 0) {
    WriteLog("ERROR, SR2Image, ERROR creating Bitmap");
    return;
  }
  for (size_t k = 0; k < pages.size(); ++k) {
    // Pages are 24-bit R, G, B bitmaps already: rows copy over as they are.
    image.LFrames.push_back(FrameOf(pages[k].convertToFormat(kColourFormat)));
    // Releases each page once it is copied, so that all pages and all frames are never held in
    // memory together.
    pages[k] = QImage();
    // The page index is also the index of the frame just pushed, provided LFrames was empty on
    // entry.
    image.Normalizar(static_cast<uint32_t>(k));
  }
}

void InstallReportDrawers(ReportImageVariant variant) {
  SetReportImageVariant(variant);
  SetStructuredReportDrawer(&SR2Image);
  InstallObjectDrawers();
}

}  // namespace vrk

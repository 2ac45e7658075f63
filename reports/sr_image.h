#pragma once
// Structured reports drawn as images: a report has no pixel data, so its pages, laid
// out by the report model and drawn as bitmap pages (the same template, header and
// footer images as the printed report), become the 24-bit colour frames of its decoded
// image; a report of three pages is shown as an image of three frames.
#include "core/dcm_obj.h"
#include "core/decoded_image.h"

namespace vrk {

class ReportTemplate;

// The program whose viewer draws the reports. The disc viewer starts its study labels
// with their texts ("Accession Number: " ...), so that a template which names only some
// of them still shows the others, and draws the signature block only when the
// template has one; the workstation starts the labels empty and always draws it.
enum class ReportImageVariant { kWorkstation, kDiscViewer };

// Set once at start-up, before any viewer loads a report.
void SetReportImageVariant(ReportImageVariant variant);

// What each program does once at start, before anything reads an object: sets the
// variant and installs the drawers of objects without pixel data into the decoded
// images, so that TImages::Read draws structured reports (SR2Image) and ECG waveforms
// (display's InstallObjectDrawers). A program that never calls it shows such objects
// as black cells: calling it from the program's start-up is also what keeps the
// drawers in the program the linker makes.
void InstallReportDrawers(ReportImageVariant variant);

// The report model before the report is read into it: the variant's labels and
// signature flag, then the template of the program folder when there is one, and its
// header and footer images when they exist.
void PrepareReportModel(ReportTemplate& model, ReportImageVariant variant);

// Draws the report of `dataSet` into `image`'s frames: RGB, 8 bits, window 255 at 127,
// one frame a page of 850 x 1100, each ready for the rasters. A report without text, or
// no page drawn, is logged and leaves no frames.
void SR2Image(TImages& image, const DcmObj& dataSet);

}  // namespace vrk

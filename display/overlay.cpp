// Overlay texts: the corner texts of an image, its technique lines, the mammography
// layout, the centimetre ruler and the orientation letters.
#include "display/overlay.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "display/canvas.h"
#include "display/format_float.h"
#include "display/presentation.h"

namespace vrk {

namespace {

// The comparison is exact, so an empty modality doesn't count as projection and SpacingOf takes
// the pixel spacing.
bool IsProjection(const std::string& modality) {
  return modality == "CR" || modality == "DX" || modality == "MG" || modality == "IO";
}

std::string WindowLine(const DCMPresentation& state) {
  return "L= " + std::to_string(state.windowLevel) + "  W= " + std::to_string(state.windowWidth) + "  ";
}

// Line step of the overlay for a bitmap: (W / 40 + H / 40) / 2.
int LineStep(const Canvas& canvas) { return (canvas.Width() / 40 + canvas.Height() / 40) / 2; }

}  // namespace

SpacingPair SpacingOf(const TImages& image) {
  const float* pair = IsProjection(image.modality) && image.calibrationMark.empty() ? image.imagerPixelSpacing
                                                                                   : image.pixelSpacing;
  SpacingPair spacing;
  // NaN or infinity becomes 0, which Calibrated() reads as missing, so measurements fall back to
  // pixels instead of spreading the bad value.
  spacing.row = std::isfinite(pair[0]) ? pair[0] : 0;
  spacing.column = std::isfinite(pair[1]) ? pair[1] : 0;
  return spacing;
}

void TextOutRight(Canvas& canvas, int y, std::string_view text) {
  // A text wider than the canvas gets a negative x, so its beginning falls outside and its end
  // stays at the margin.
  canvas.TextOut(canvas.Width() - canvas.TextWidth(text) - 10, y, text);
}

void Escala(Canvas& canvas, double spacing, double zoom) {
  // Millimetres per viewport pixel. Spacing 0.5 and zoom 2 give 1, hence 10 pixels per centimetre
  // below.
  const double divisor = spacing * zoom;
  if (divisor == 0 || !std::isfinite(divisor)) {
    WriteLog("ERROR, Escala, divisor==0");
    return;
  }
  const double perCentimetre = 10 / divisor;
  // Under one pixel the step would be 0: the loop would never end and tickStart would divide by
  // zero. The negated test also refuses negative values, and the upper limit keeps the step and
  // the sums with it within int.
  if (!(perCentimetre >= 1) || perCentimetre > 1e6) {
    WriteLog("ERROR, Escala, div10==0");
    return;
  }
  const int step = static_cast<int>(perCentimetre);
  const int width = canvas.Width(), height = canvas.Height();
  const int top = static_cast<int>(height * 25 / 100.0), bottom = static_cast<int>(height * 75 / 100.0);
  canvas.SetPenColour(Qt::white);
  canvas.SetPenWidth(2);
  // The distance from the top in steps is the number of the tick; numbers 0, 5, 10 and so on start
  // 10 pixels further left.
  auto tickStart = [&](int y) { return ((y - top) / step) % 5 == 0 ? width - 40 : width - 30; };
  int y = top;
  // Each pass draws a tick and the piece of the spine below it. On exit y is the first tick
  // position at or below the bottom: from 100 to 300 in steps of 30 it is 310.
  for (; y < bottom; y += step) {
    canvas.Line(tickStart(y), y, width - 20, y);
    canvas.Line(width - 20, y, width - 20, y + step);
  }
  // Closes the last piece of the spine, which the loop leaves without a tick at its lower end.
  canvas.Line(width - 20, y, tickStart(y), y);
}

void OrientationLetters(char* letters, double x, double y, double z) {
  double component[3] = {x, y, z};
  // The letters are chosen before the rounds below set components to 0, which would lose their
  // signs.
  const char names[3] = {x < 0 ? 'R' : 'L', y < 0 ? 'A' : 'P', z < 0 ? 'F' : 'H'};
  int count = 0;
  // Each round takes the largest component left and then clears it. (0.8, -0.6, 0) gives L, then
  // A, then stops, because nothing above 0.0001 remains.
  for (int round = 0; round < 3; ++round) {
    int best = -1;
    for (int i = 0; i < 3; ++i) {
      double size = std::fabs(component[i]);
      // The small threshold keeps rounding remains of a nearly axis-parallel direction from adding
      // a letter.
      bool larger = size > 0.0001;
      for (int j = 0; j < 3 && larger; ++j)
        if (j != i && !(size > std::fabs(component[j]))) larger = false;
      if (larger) best = i;
    }
    // No component is strictly larger than the others, either because all are negligible or
    // because the largest two are equal. The letters found so far stay, which may be none.
    if (best < 0) break;
    letters[count++] = names[best];
    component[best] = 0;
  }
  letters[count] = '\0';
}

float GetTokenValue(std::string_view text, int n) {
  std::string token = GetToken(n, "\\", text);
  // strtof follows LC_NUMERIC, so this depends on KeepNumbersInTheCLocale: with a decimal comma in
  // force, "0.5" would be read as 0.
  return std::strtof(token.c_str(), nullptr);
}

// Expects state.image to be set, which DrawOverlay checks before calling. The position y is that
// of the last line already written, so the block starts one step below it.
void DrawCTBlock(const DCMPresentation& state, Canvas& canvas, int32_t y) {
  const int step = LineStep(canvas);
  const TImages& im = *state.image;
  // The width of the field is columns times column spacing: 512 x 0.5 gives 256.0 mm.
  canvas.TextOut(5, y + step,
                 "FOV:" + FormatFloat("##0.0", im.columns * double{im.pixelSpacing[1]}) + " mm/" +
                     FormatFloat("+#0.0;-#0.0;0.0", im.gantryTilt) + " D");
  // Milliseconds times milliamperes over 1000 is mAs: 500 ms at 200 mA give 100. The product is
  // formed in double.
  canvas.TextOut(5, y + 2 * step,
                 FloatToStr(im.kvp) + " kV/" + FormatFloat("###", double{im.exposureTime} * im.tubeCurrent / 1000) +
                     " mAs");
  canvas.TextOut(5, y + 3 * step,
                 FormatFloat("#0.00", im.exposureTime / 1000.0) + "s/" + FormatFloat("#0.00", im.sliceThickness) + "mm");
}

// Has the same conditions as DrawCTBlock: an image must be set, and writing starts one step below
// y.
void DrawMRBlock(const DCMPresentation& state, Canvas& canvas, int32_t y) {
  const int step = LineStep(canvas);
  const TImages* image = state.image;
  canvas.TextOut(5, y + step,
                 "TR= " + FormatFloat("#0", image->repetitionTime) + " TE=" + FormatFloat("#0", image->echoTime));
  canvas.TextOut(5, y + 2 * step, "NAQ: " + FormatFloat("#0.00", image->numberOfAverages));
}

void DrawMGOverlay(const DCMPresentation& state, Canvas& canvas, uint32_t frame) {
  const TImages& im = *state.image;
  const int step = LineStep(canvas), width = canvas.Width(), height = canvas.Height();
  // Any laterality but "R", an empty one included, puts the identification on the right.
  const bool right = im.imageLaterality == "R";
  // Identification and technique on the side of the laterality, counter and window on the other.
  auto line = [&](int y, const std::string& text) {
    if (right)
      canvas.TextOut(5, y, text);
    else
      TextOutRight(canvas, y, text);
  };
  auto other = [&](int y, const std::string& text) {
    if (right)
      TextOutRight(canvas, y, text);
    else
      canvas.TextOut(5, y, text);
  };
  int y = 0;
  line(y, im.patientName);
  y += step;
  if (!right && !im.patientAge.empty())
    line(y, im.patientID + "/" + im.patientAge + "/" + im.patientSex);
  else
    line(y, im.patientID + " " + DisplayDate(im.patientBirthDate) + " " + im.patientSex);
  // The position advances only for a text that is present, so a missing one leaves no gap.
  for (const std::string* text : {&im.accessionNumber, &im.studyDescription})
    if (!text->empty()) line(y += step, *text);
  y += 4 * step;
  const std::string view = im.imageLaterality + im.viewPosition;
  canvas.TextOut(right ? 150 : width - canvas.TextWidth(view) - 150, y, view);
  // Five lines follow, the last at height - step, so the block ends at the lower edge. The frame
  // counter and window share these heights but go to the other side.
  y = height - 5 * step;
  for (const std::string& text :
       {"KVP: " + FormatFloat("##.00", im.kvp) + ", Exp:" + im.exposure,
        "An. Targ.: " + im.anodeTargetMaterial + ", FS: " + im.focalSpot,
        "BP Thick.: " + im.bodyPartThickness + ", Entrance D.: " + im.entranceDose,
        DisplayDate(im.studyDate) + " " + DisplayTime(im.acquisitionTime), im.institutionName}) {
    line(y, text);
    y += step;
  }
  if (im.numberOfFrames > 1) other(height - 2 * step, std::to_string(frame) + "/" + std::to_string(im.LFrames.size()));
  other(height - step, WindowLine(state));
}

void DrawOverlay(const DCMPresentation& state, QImage& bitmap, uint32_t frame, bool secondLevel) {
  if (state.image == nullptr || bitmap.isNull()) return;
  const TImages& im = *state.image;
  const double zoom = state.zoom;
  Canvas canvas(bitmap);
  const int width = canvas.Width(), height = canvas.Height(), step = LineStep(canvas);
  // Colours and font must be set before the branch for mammograms, since DrawMGOverlay draws on
  // this canvas without setting its own.
  canvas.SetFontColour(state.paperBackground == 0 ? Qt::white : Qt::black);
  canvas.SetBrushColour(state.paperBackground == 0 ? Qt::black : Qt::white);
  // The font size follows the bitmap like the line step but stays a little smaller: 900 x 900
  // pixels give size 20 and step 22, so lines don't touch.
  canvas.SetFontHeight(-((width / 45 + height / 45) / 2));
  // Mammograms end here: the ruler, the orientation letters and the frame rate below aren't drawn
  // for them.
  if (im.modality == "MG") {
    DrawMGOverlay(state, canvas, frame);
    return;
  }
  // Top right: who and what.
  int y = 0;
  TextOutRight(canvas, y, im.patientName);
  TextOutRight(canvas, y += step, im.patientAge.empty()
                                      ? im.patientID + " " + DisplayDate(im.patientBirthDate) + " " + im.patientSex
                                      : im.patientID + "/" + im.patientAge + "/" + im.patientSex);
  // Advancing y inside the call keeps the column closed up: an absent text takes no line.
  if (!im.accessionNumber.empty()) TextOutRight(canvas, y += step, im.accessionNumber);
  if (!im.studyDescription.empty()) TextOutRight(canvas, y += step, im.studyDescription);
  if (secondLevel && !im.seriesDescription.empty()) TextOutRight(canvas, y += step, im.seriesDescription);
  if (secondLevel && im.lossy) {
    const std::string notice = "JPEG LOSSY COMPRESSED";
    canvas.TextOut((width - canvas.TextWidth(notice)) / 2, 5, notice);
  }
  // Top left: numbers, position, technique.
  y = 0;
  std::string numbers = "S" + std::to_string(im.seriesNumber) + "/" + std::to_string(im.acquisitionNumber) + "/" +
                        std::to_string(im.instanceNumber);
  if (im.numberOfFrames > 1) numbers += "/" + std::to_string(frame);
  canvas.TextOut(5, y, numbers);
  const bool sectional = im.modality == "CT" || im.modality == "MR";
  if (sectional) {
    canvas.TextOut(5, y += step, FormatFloat("##0.0", im.sliceLocation) + " mm");
    if (!im.contrastAgent.empty()) canvas.TextOut(5, y += step, im.contrastAgent);
  } else if (!im.referringPhysician.empty()) {
    canvas.TextOut(5, y += step, im.referringPhysician);
  }
  // The contrast agent may have added a line, so the blocks get the current y and continue below
  // whatever was written last.
  if (sectional && !im.lossy && secondLevel) {
    if (im.modality == "CT")
      DrawCTBlock(state, canvas, y);
    else
      DrawMRBlock(state, canvas, y);
  }
  // Bottom: zoom and window, date and place, comments.
  if (secondLevel) {
    // The state's zoom is image pixels per viewport pixel, so the magnification shown is its
    // reciprocal: zoom 2 appears as 0.50. Zoom 0 is shown as 0.00 instead of dividing by it.
    canvas.TextOut(5, height - 4 * step, "Z= " + FormatFloat("#0.00", zoom != 0 ? 1 / zoom : 0) + "  ");
    canvas.TextOut(5, height - 3 * step, WindowLine(state));
  }
  // The content time stands in when the acquisition time is empty.
  TextOutRight(canvas, height - 4 * step,
               DisplayDate(im.studyDate) + " " + DisplayTime(im.acquisitionTime.empty() ? im.contentTime : im.acquisitionTime));
  TextOutRight(canvas, height - 3 * step, im.institutionName);
  if (secondLevel) {
    if (!im.patientComments.empty()) TextOutRight(canvas, height - 2 * step, im.patientComments);
    if (!im.imageComments.empty()) TextOutRight(canvas, height - 2 * step, im.imageComments);
  }
  // Frame rate.
  if (!im.frameTime.empty()) {
    // Keeps the whole milliseconds: "33.3" becomes 33 and so 30 fps. Without a point, find returns
    // npos and the full text is taken.
    const std::string whole = im.frameTime.substr(0, im.frameTime.find('.'));
    char* end = nullptr;
    long milliseconds = std::strtol(whole.c_str(), &end, 10);
    // Text left over after the number, or nothing before the point, means the value is unusable;
    // 50 ms, shown as 20 fps, is assumed.
    if (whole.empty() || *end != '\0') milliseconds = 50;
    // Zero must not reach the division, and a negative time has no rate.
    if (milliseconds > 0) TextOutRight(canvas, height - 5 * step, std::to_string(1000 / milliseconds) + " fps");
  }
  if (!im.cineRate.empty()) TextOutRight(canvas, height - 5 * step, im.cineRate + " fps");
  // Orientation of the left and bottom edges.
  if (!im.imageOrientation.empty()) {
    char letters[4];
    // Values 1 to 3 point along a row to the right; negated they name the left edge. Values 4 to 6
    // point down a column and name the bottom edge. For "1\0\0\0\1\0" the left edge gets R and the
    // bottom P.
    OrientationLetters(letters, -GetTokenValue(im.imageOrientation, 1), -GetTokenValue(im.imageOrientation, 2),
                       -GetTokenValue(im.imageOrientation, 3));
    canvas.TextOut(5, height / 2, letters);
    OrientationLetters(letters, GetTokenValue(im.imageOrientation, 4), GetTokenValue(im.imageOrientation, 5),
                       GetTokenValue(im.imageOrientation, 6));
    canvas.TextOut(width / 3, height - 2 * step, letters);
  }
  // The ruler is vertical, so it needs the distance between rows.
  if (state.showScale && secondLevel) Escala(canvas, SpacingOf(im).row, zoom);
}

}  // namespace vrk

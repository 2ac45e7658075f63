/*
 * Takes a snapshot of a viewer cell and draws it into film boxes of other sizes. SnapshotOfCell
 * checks the cell before the constructor reads it, and the constructor copies the display state,
 * annotations and study texts while sharing the image itself. RenderBox then rescales zoom and pan
 * from the cell's size to the box's, and RequestedSize uses the same BoxZoom, so the reported size
 * matches what is drawn.
 */
#include "workstation/viewport_image_source.h"

#include <algorithm>

#include "display/measurements.h"
#include "display/presentation.h"
#include "workstation/viewer/child_image.h"

namespace vrk {

namespace {

class ViewportImageSource : public FilmImageSource {
 public:
  ViewportImageSource(const TChildImage& cell, std::shared_ptr<const StudyNodes> studies)
      : studies_(std::move(studies)), image_(cell.current->image) {
    // Dereferenced unchecked: SnapshotOfCell has already turned away a cell that shows no image.
    const DCMPresentation& shown = *cell.current;
    state_.image = image_;
    state_.sopInstanceUID = shown.sopInstanceUID;
    state_.CopyState(shown);
    state_.showAnnotations = shown.showAnnotations;
    state_.showScale = shown.showScale;
    // Each annotation is cloned, so later edits in the viewer do not reach the snapshot; null
    // entries are dropped.
    for (const auto& annotation : shown.annotations)
      if (annotation) state_.annotations.push_back(std::make_unique<Annotation>(*annotation));
    // At least 1, because RenderBox divides the pans by the height.
    width_ = std::max(1, cell.width());
    height_ = std::max(1, cell.height());
    panX_ = cell.panX;
    panY_ = cell.panY;
    frame_ = static_cast<uint32_t>(std::max(0, cell.frameIndex));
    overlay_ = cell.overlayShown;
    secondLevel_ = cell.secondLevelText;
    study_.Assign(cell.OwnStudy(), false, false);
    study_.FillFromImage(*image_);
  }

  bool IsColour() const override { return image_->colour || image_->pixelForm == PixelForm::Palette; }

  // The image covers the box as it covers the cell, scaled by the tighter of the two
  // ratios; pans and the corner texts follow the ratio of heights.
  void RenderBox(QImage& box, bool paper) const override {
    if (box.isNull()) return;
    const int w = box.width(), h = box.height();
    const double z0 = state_.zoom;
    // The product is taken in 64 bits so it cannot overflow. A pan of 30 in a cell 600 high
    // becomes 1200 * 30 / 600 = 60 in a box 1200 high.
    const int32_t px = static_cast<int32_t>(static_cast<int64_t>(h) * panX_ / height_);
    const int32_t py = static_cast<int32_t>(static_cast<int64_t>(h) * panY_ / height_);
    state_.paperBackground = paper ? 1 : 0;
    const bool monochrome1 = image_->photometricInterpretation == "MONOCHROME1";
    // MONOCHROME1 swaps the meaning of display modes 0 and 1; in other modes the flag is false.
    image_->inverted = (state_.displayMode == 1 && !monochrome1) || (state_.displayMode == 0 && monochrome1);
    // A frame index past the end falls back to the first frame. The index counts from 0, while
    // DrawOverlay gets it from 1.
    const uint32_t frame = frame_ < image_->LFrames.size() ? frame_ : 0;
    // BoxZoom reads state_.zoom, so the cell's own zoom must be back in place before the next
    // call, or the scaling would compound from box to box.
    state_.zoom = BoxZoom(w, h);
    Render(state_, box, px, py, frame);
    if (state_.showAnnotations) DrawAnnotations(state_, box, px, py);
    state_.zoom = z0;
    if (overlay_ && image_->seriesDescription != "REPORT") {
      // Heights alone set this zoom: a 400x600 cell at zoom 1 in a 400x400 box draws the image at
      // 1 but the texts at 1.5.
      state_.zoom = height_ * z0 / h;
      DrawOverlay(state_, box, frame + 1, secondLevel_);
      state_.zoom = z0;
    }
    state_.paperBackground = 0;
  }

  float RequestedSize(QSize box) const override {
    if (box.isEmpty()) return 0.0f;
    // Zoom counts image pixels per box pixel, so the result is the width covered, in the unit of
    // pixelSpacing: 400 * 0.5 * 1.5 = 300.
    return static_cast<float>(box.width() * image_->pixelSpacing[0] * BoxZoom(box.width(), box.height()));
  }

  std::string AccessionNumber() const override { return image_->accessionNumber; }
  std::string PatientName() const override { return image_->patientName; }
  const DCMStudy* Study() const override { return &study_; }

 private:
  // The smaller value wins, which gives the larger picture: an 800x600 cell at zoom 1 in a 400x400
  // box gives min(1.5, 2) = 1.5. Both box sides must be above zero; the callers check this.
  double BoxZoom(int w, int h) const {
    return std::min(height_ * state_.zoom / h, width_ * state_.zoom / w);
  }

  std::shared_ptr<const StudyNodes> studies_;  // keeps image_ alive
  TImages* image_;
  // Mutable because the const RenderBox changes zoom and paperBackground while it draws, then puts
  // them back.
  mutable DCMPresentation state_;
  int width_ = 1, height_ = 1, panX_ = 0, panY_ = 0;
  uint32_t frame_ = 0;
  bool overlay_ = true, secondLevel_ = true;
  DCMStudy study_;
};

}  // namespace

std::shared_ptr<const FilmImageSource> SnapshotOfCell(const TChildImage& cell,
                                                      std::shared_ptr<const StudyNodes> viewerStudies) {
  if (!cell.ShowsImage() || !viewerStudies) return nullptr;
  return std::make_shared<ViewportImageSource>(cell, std::move(viewerStudies));
}

}  // namespace vrk

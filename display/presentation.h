#pragma once
// What the viewer does with a display state (core/presentation.h): fits it to a
// viewport, takes its window, renders its image into a bitmap and writes the overlay
// texts on it. The annotations are display/measurements.h, the reference lines
// display/reference_lines.h.
#include <QImage>
#include <cstdint>

#include "core/presentation.h"

namespace vrk {

class Canvas;

// Fits the image into a viewport of width x height pixels (the zoom that shows all of
// it), takes its window (or estimates one for 16-bit images without) and turns the
// scale ruler off for mammograms. A viewport without area keeps zoom 1.0.
void Statistics(DCMPresentation& state, int32_t width, int32_t height);
// The window from the histogram of frame n (16-bit frames only).
void AutoWindow(DCMPresentation& state, uint32_t frame);
// Frame n of the image into the whole bitmap (colour when the bitmap is, else grey),
// with the state's zoom and window and the viewport's pan.
void Render(const DCMPresentation& state, QImage& bitmap, int32_t panX, int32_t panY, uint32_t frame);

// The mapping of viewport pixels to image pixels: image = viewport x zoom + offset, the
// offsets truncated toward zero, for a bitmap of that size and the viewport's pan.
void Offsets(const DCMPresentation& state, int32_t bitmapWidth, int32_t bitmapHeight, int32_t panX, int32_t panY,
             int32_t& offsetX, int32_t& offsetY);

// Overlay texts: the corner texts of frame n; with the second level the longer ones.
void DrawOverlay(const DCMPresentation& state, QImage& bitmap, uint32_t frame, bool secondLevel);
// The CT and MR technique lines below line position y of the left column.
void DrawCTBlock(const DCMPresentation& state, Canvas& canvas, int32_t y);
void DrawMRBlock(const DCMPresentation& state, Canvas& canvas, int32_t y);
// The whole overlay of a mammogram, placed by its laterality.
void DrawMGOverlay(const DCMPresentation& state, Canvas& canvas, uint32_t frame);

}  // namespace vrk

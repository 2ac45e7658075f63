#pragma once
// The image of a viewer cell as the print window places it into a film box: the cell's
// current image with its window/level, zoom, pan, inversion, annotations and corner
// texts, drawn at the box's size.
//
// The source is a snapshot taken when the print window asks for it: its own copy of
// the display state and of the study texts, and a share of the viewer's study list, so
// that it never points into a cell or a study that the viewer has closed meanwhile.
#include <memory>

#include "print/print_grid.h"
#include "studydb/study_tree.h"

namespace vrk {

class TChildImage;

// Null when the cell shows no image.
std::shared_ptr<const FilmImageSource> SnapshotOfCell(const TChildImage& cell,
                                                      std::shared_ptr<const StudyNodes> viewerStudies);

}  // namespace vrk

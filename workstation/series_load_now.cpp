/*
 * Reads a series' files one after another on the caller's thread: images get frame 0 decoded and
 * normalized, structured reports and ECGs are only read. A file that fails is skipped and stays
 * unloaded, while the series itself is still marked as loaded.
 */
#include "workstation/series_load_now.h"

#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/sop_classes.h"

namespace vrk {

void LoadSeriesNow(DCMSeries& series, std::atomic<bool>& refresh) {
  series.Loading = true;
  for (auto& image : series.Images) {
    if (!image || image->loaded) continue;
    image->owningSeriesUID = series.SeriesInstanceUID;
    image->studyInstanceUID = series.StudyInstanceUID;
    DcmObj header;
    if (!GetDICOMHeader(image->fileName, header, image->pixelDataOffset)) {
      WriteLog("ERROR, LoadSeriesNow, Couldn't read file: " + image->fileName);
      continue;
    }
    image->sopClassUID = header.GetString(0x0008, 0x0016);
    if (IsImageClass(image->sopClassUID)) {
      image->Read(header);
      if (!image->LoadFrame(0)) continue;
      image->Normalizar(0);
    } else if (IsSRClass(image->sopClassUID) || IsECGClass(image->sopClassUID)) {
      image->Read(header);
    } else {
      continue;
    }
    image->loaded = true;
  }
  series.Loaded = true;
  // The release order lets a thread that reads the flag with acquire see the results stored above.
  refresh.store(true, std::memory_order_release);
}

}  // namespace vrk

#pragma once
// Small series on disk for the viewer's loaders: 16-bit grey images whose every pixel
// holds the object's number (frame n of a multi-frame object holds 100 + n), and the
// study tree that lists them as the study database's loaders do (files named, nothing
// read).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/dcm_tag.h"
#include "studydb/study_tree.h"

namespace vrk::test {

inline constexpr const char* kLoaderStudyUID = "1.2.826.0.1.3680043.9.7.1";
inline constexpr const char* kLoaderSeriesUID = "1.2.826.0.1.3680043.9.7.1.1";

// The pixel module and pixel data of a grey 16-bit object of `frames` frames.
inline void AddGreyPixels(DcmObj& ds, uint16_t rows, uint16_t columns, int frames, uint16_t value) {
  auto us = [&](uint16_t e, uint16_t v) { ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, e, v))); };
  us(0x0002, 1);
  ds.SetTag(0x0028, 0x0004, "MONOCHROME2");
  if (frames > 1) ds.SetTag(0x0028, 0x0008, std::to_string(frames));
  us(0x0010, rows);
  us(0x0011, columns);
  us(0x0100, 16);
  us(0x0101, 16);
  us(0x0102, 15);
  us(0x0103, 0);
  std::vector<uint8_t> pixels;
  for (int f = 0; f < frames; ++f)
    for (int i = 0; i < rows * columns; ++i) {
      // A diagonal ramp on frame 0 of a large image, so that its thumbnail is not flat.
      uint16_t sample = frames > 1 ? static_cast<uint16_t>(100 + f) : value;
      if (rows >= 64 && frames == 1) sample = static_cast<uint16_t>((i % columns + i / columns) * 8);
      pixels.push_back(static_cast<uint8_t>(sample));
      pixels.push_back(static_cast<uint8_t>(sample >> 8));
    }
  ds.InsertTag(std::make_unique<DcmTag>(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()), pixels.data(), "OW"));
}

// One object file; `sopClass` CT unless given.
inline bool WriteLoaderObject(const std::string& path, const std::string& sopUID, uint16_t value, int frames = 1,
                              const std::string& sopClass = "1.2.840.10008.5.1.4.1.1.2", uint16_t rows = 16,
                              uint16_t columns = 16) {
  DcmObj ds;
  ds.transferSyntax = "1.2.840.10008.1.2.1";
  ds.explicitVR = true;
  ds.SetTag(0x0008, 0x0016, sopClass);
  ds.SetTag(0x0008, 0x0018, sopUID);
  ds.SetTag(0x0008, 0x0060, "CT");
  ds.SetTag(0x0020, 0x000D, kLoaderStudyUID);
  ds.SetTag(0x0020, 0x000E, kLoaderSeriesUID);
  ds.SetTag(0x0020, 0x0011, "3");
  ds.SetTag(0x0020, 0x0013, std::to_string(value));
  AddGreyPixels(ds, rows, columns, frames, value);
  return ds.Save(path, sopClass, sopUID);
}

// One ramp image of rows x columns (see AddGreyPixels) stored in `syntax`.
inline bool WriteCompressedLoaderObject(const std::string& path, const std::string& syntax, uint16_t rows,
                                        uint16_t columns, int index = 0) {
  const std::string native = path + ".native";
  const std::string sop = std::string(kLoaderSeriesUID) + "." + std::to_string(index + 1);
  if (!WriteLoaderObject(native, sop, 1, 1, "1.2.840.10008.5.1.4.1.1.2", rows, columns)) return false;
  DcmObj ds;
  if (!ds.Read(native)) return false;
  if (syntax != ds.transferSyntax && !ds.ConvertTransferSyntax(syntax)) return false;
  return ds.Save(path, ds.GetString(0x0008, 0x0016), ds.GetString(0x0008, 0x0018));
}

inline std::string LoaderSopUID(int index) { return std::string(kLoaderSeriesUID) + "." + std::to_string(index + 1); }

// A study of one series of `count` objects in `folder` (a trailing "/"), listed, not read.
inline std::unique_ptr<DCMStudy> MakeLoaderStudy(const std::string& folder, int count, int frames = 1) {
  auto study = std::make_unique<DCMStudy>();
  study->StudyInstanceUID = kLoaderStudyUID;
  auto series = std::make_unique<DCMSeries>();
  series->SeriesInstanceUID = kLoaderSeriesUID;
  series->StudyInstanceUID = kLoaderStudyUID;
  series->SeriesNumber = "3";
  series->Modality = "CT";
  for (int i = 0; i < count; ++i) {
    auto image = std::make_unique<TImages>();
    image->fileName = folder + "im" + std::to_string(i) + ".dcm";
    image->sopInstanceUID = LoaderSopUID(i);
    WriteLoaderObject(image->fileName, image->sopInstanceUID, static_cast<uint16_t>(i + 1), frames);
    series->Images.push_back(std::move(image));
  }
  series->ImageCount = count;
  study->Series.push_back(std::move(series));
  return study;
}

// The first 16-bit sample of frame n of a loaded image.
inline int FirstSample(const TImages& image, size_t frame = 0) {
  const auto& bytes = image.LFrames.at(frame);
  return bytes.size() < 2 ? -1 : bytes[0] | (bytes[1] << 8);
}

}  // namespace vrk::test

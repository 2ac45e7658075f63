#pragma once
// Decoded images built in memory for the display tests: a grey or colour frame of given
// samples, normalised as a loaded frame would be.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/decoded_image.h"

namespace vrk::test {

inline std::unique_ptr<TImages> GreyImage(uint16_t rows, uint16_t columns, uint16_t bits,
                                          const std::vector<int32_t>& samples, bool pixelSigned = false,
                                          const std::string& photometric = "MONOCHROME2") {
  auto image = std::make_unique<TImages>();
  image->rows = rows;
  image->columns = columns;
  image->bitsAllocated = bits;
  image->bitsStored = bits;
  image->pixelRepresentation = pixelSigned ? 1 : 0;
  image->photometricInterpretation = photometric;
  image->inverted = photometric == "MONOCHROME1";
  FrameRecord frame;
  for (int32_t v : samples) {
    frame.push_back(static_cast<uint8_t>(v));
    if (bits == 16) frame.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8));
  }
  image->LFrames.push_back(std::move(frame));
  image->Normalizar(0);
  return image;
}

inline std::unique_ptr<TImages> ColourImage(uint16_t rows, uint16_t columns, const std::vector<uint8_t>& rgb) {
  auto image = std::make_unique<TImages>();
  image->rows = rows;
  image->columns = columns;
  image->bitsAllocated = 8;
  image->colour = true;
  image->samplesPerPixel = 3;
  image->pixelForm = PixelForm::Rgb;
  image->photometricInterpretation = "RGB";
  image->LFrames.push_back(rgb);
  image->Normalizar(0);
  return image;
}

// A frame of rows x columns samples from a function of (column, row).
template <typename F>
std::vector<int32_t> Samples(uint16_t rows, uint16_t columns, F value) {
  std::vector<int32_t> out;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) out.push_back(value(x, y));
  return out;
}

}  // namespace vrk::test

#include "core/dcm_obj.h"

namespace vrk::test {

// A native explicit little-endian image file of `frames` frames: grey 8 or 16 bits, or
// RGB (three samples) at 8 bits; the samples as given (frames after one another).
inline bool WriteImageFile(const std::string& path, uint16_t rows, uint16_t columns, uint16_t bits,
                           uint16_t samples, const std::string& photometric, const std::string& modality,
                           const std::vector<uint8_t>& pixels, int frames = 1,
                           const std::vector<std::pair<uint32_t, std::string>>& texts = {}) {
  DcmObj dataSet;
  dataSet.transferSyntax = "1.2.840.10008.1.2.1";
  dataSet.explicitVR = true;
  auto text = [&](uint16_t g, uint16_t e, const std::string& value) { dataSet.SetTag(g, e, value); };
  auto us = [&](uint16_t e, uint16_t value) {
    dataSet.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, e, value)));
  };
  text(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  text(0x0008, 0x0018, "2.25.1234");
  text(0x0008, 0x0060, modality);
  us(0x0002, samples);
  text(0x0028, 0x0004, photometric);
  if (frames > 1) text(0x0028, 0x0008, std::to_string(frames));
  us(0x0010, rows);
  us(0x0011, columns);
  us(0x0100, bits);
  us(0x0101, bits);
  us(0x0102, static_cast<uint16_t>(bits - 1));
  us(0x0103, 0);
  if (samples == 3) us(0x0006, 0);
  for (const auto& [key, value] : texts) text(static_cast<uint16_t>(key >> 16), static_cast<uint16_t>(key), value);
  dataSet.InsertTag(std::make_unique<DcmTag>(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()), pixels.data(),
                                             bits == 8 ? "OB" : "OW"));
  return dataSet.Save(path, "1.2.840.10008.5.1.4.1.1.7", "2.25.1234");
}

}  // namespace vrk::test

#include "core/frame_reader.h"

namespace vrk::test {

// A file read as the viewer's loader reads it: header, attributes, frame 0 decoded and
// normalised. Null when the file cannot be read.
inline std::unique_ptr<TImages> LoadImage(const std::string& path) {
  auto image = std::make_unique<TImages>();
  DcmObj header;
  if (!GetDICOMHeader(path, header, image->pixelDataOffset)) return nullptr;
  image->fileName = path;
  image->Read(header);
  if (!image->LoadFrame(0)) return nullptr;
  image->Normalizar(0);
  image->loaded = true;
  return image;
}

inline std::string CorpusFile(const std::string& name) { return std::string(VRK_PYDICOM_CORPUS) + "/" + name; }

}  // namespace vrk::test

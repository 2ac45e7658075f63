// Fuzz target: the readers of stored films, which may come from any peer. The first
// byte picks the reader: the film PDF's picture (PDF2JPEG, and the picture decoded when
// it is small), or a data set in implicit VR, explicit VR little or big endian whose
// encapsulated document is taken out (DICOM2PDF). Whatever is read stays within the
// input, and a document given back is never longer than the element that held it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/buf_data.h"
#include "print/film_pdf.h"
#include "print/jpeg_image.h"
#include "print/pdf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int form = data[0] % 4;
  if (form == 0) {
    vrk::JpegImage image;
    if (vrk::PDF2JPEG(std::vector<uint8_t>(data + 1, data + size), image)) {
      if (image.Stream().size() >= size) std::abort();
      if (int64_t{image.Width()} * image.Height() <= 1 << 20) image.Bitmap();
    }
    return 0;
  }
  vrk::DcmObj ds;
  const bool bigEndian = form == 3;
  vrk::BufData buffer(bigEndian);
  buffer.ms.bytes.assign(data + 1, data + size);
  ds.explicitVR = form != 1;
  if (bigEndian) ds.transferSyntax = "1.2.840.10008.1.2.2";
  if (!buffer.ReadDataSet(ds)) return 0;
  std::vector<uint8_t> pdf;
  std::string title;
  if (vrk::DICOM2PDF(ds, pdf, title) && pdf.size() >= size) std::abort();
  return 0;
}

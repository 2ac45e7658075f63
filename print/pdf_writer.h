#pragma once
// The one-page film PDF: a minimal PDF 1.2 document of this system's own layout whose one
// page shows one JPEG picture, one point a pixel, and the reader that takes the picture
// out again. The bytes are fixed (see pdf_writer.cpp); PDF2JPEG relies on them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "print/jpeg_image.h"

namespace vrk {

// The output "stream": bytes appended at its end.
using PDFStream = std::vector<uint8_t>;

// Byte offsets of the document's objects 1 to 6, recorded as they are written.
struct PDFObjectOffsets {
  std::vector<size_t> offset;
};

// Writes the document of the picture (compressed at quality 90 when it is a bitmap) into
// `output`, which it replaces. False when there is no picture or it does not compress.
bool JPEG2PDF(JpegImage& image, PDFStream& output);

// The whole document: objects 1 to 6, the cross-reference table and the trailer.
void WritePDFDocument(PDFStream& output, const std::vector<uint8_t>& jpeg, int width, int height, bool colour);
// Objects 5 (the content stream) and 6 (its length), with their offsets.
void WritePDFContents(PDFStream& output, PDFObjectOffsets& offsets, int width, int height);
// The cross-reference table of the recorded objects.
void WritePDFXref(PDFStream& output, const PDFObjectOffsets& offsets);
// The bytes of a text.
void WritePDFText(PDFStream& output, std::string_view text);

// Loads the first JPEG stream of the document into `image`: the stream that follows a
// line holding "stream" after a "/Length N >>" line with N given directly. False when
// there is none, when N runs past the end of the document, or when the bytes are no
// JPEG picture; `image` is then untouched.
bool PDF2JPEG(const std::vector<uint8_t>& pdf, JpegImage& image);

}  // namespace vrk

// The document, byte for byte (each line ends in one line feed; no carriage returns):
//
//   %PDF-1.2
//   1 0 obj  << /Type /Catalog /Pages 2 0 R >>                       (one key a line)
//   2 0 obj  << /Type /Pages /Kids [ 3 0 R ] /Count 1 >>
//   3 0 obj  << /Type /Page /Parent 2 0 R /Resources << /XObject << /Im0 4 0 R >>
//               /ProcSet [ /PDF /ImageC ] >> /MediaBox [ 0 0 W H ] /Contents 5 0 R >>
//   4 0 obj  the image XObject, /Filter [/DCTDecode], "/Length N >>", "stream", the N
//            JPEG bytes with nothing after them, then "endstream"
//   5 0 obj  << /Length 6 0 R >> stream "q" "W 0 0 H 0 0 cm" "/Im0 Do" "Q" endstream
//   6 0 obj  the content's length L
//   xref     "0 7", the free entry, then one 20-byte entry per object
//   trailer  << /Size 7 /Root 1 0 R >> startxref X %%EOF
#include "print/pdf_writer.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "core/text_helpers.h"

namespace vrk {

namespace {

constexpr size_t kCopyPiece = 1048576;

void Line(PDFStream& output, std::string_view text) {
  WritePDFText(output, text);
  output.push_back('\n');
}

void ObjectHeader(PDFStream& output, PDFObjectOffsets& offsets, int number) {
  offsets.offset.push_back(output.size());
  Line(output, std::to_string(number) + " 0 obj");
}

void Lines(PDFStream& output, std::initializer_list<std::string_view> lines) {
  for (auto line : lines) Line(output, line);
}

// The whole number written in the text, blanks around it removed; 0 when the text is
// not one (or does not fit).
uint64_t WholeNumber(std::string_view text) {
  const std::string trimmed = Trim(text);
  uint64_t value = 0;
  const auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (trimmed.empty() || result.ec != std::errc() || result.ptr != trimmed.data() + trimmed.size()) return 0;
  return value;
}

}  // namespace

void WritePDFText(PDFStream& output, std::string_view text) { output.insert(output.end(), text.begin(), text.end()); }

void WritePDFContents(PDFStream& output, PDFObjectOffsets& offsets, int width, int height) {
  ObjectHeader(output, offsets, 5);
  Lines(output, {"<< /Length 6 0 R >>", "stream"});
  const size_t start = output.size();
  Line(output, "q");
  Line(output, std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm");
  Lines(output, {"/Im0 Do", "Q"});
  const size_t length = output.size() - start;
  Lines(output, {"endstream", "endobj"});
  ObjectHeader(output, offsets, 6);
  Line(output, std::to_string(length));
  Line(output, "endobj");
}

void WritePDFXref(PDFStream& output, const PDFObjectOffsets& offsets) {
  Line(output, "xref");
  Line(output, "0 " + std::to_string(offsets.offset.size() + 1));
  Line(output, "0000000000 65535 f ");
  for (size_t offset : offsets.offset) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n ", offset);
    Line(output, entry);
  }
}

void WritePDFDocument(PDFStream& output, const std::vector<uint8_t>& jpeg, int width, int height, bool colour) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  PDFObjectOffsets offsets;
  Line(output, "%PDF-1.2");
  ObjectHeader(output, offsets, 1);
  Lines(output, {"<<", "/Type /Catalog", "/Pages 2 0 R", ">>", "endobj"});
  ObjectHeader(output, offsets, 2);
  Lines(output, {"<<", "/Type /Pages", "/Kids [ 3 0 R ]", "/Count 1", ">>", "endobj"});
  ObjectHeader(output, offsets, 3);
  Lines(output, {"<<", "/Type /Page", "/Parent 2 0 R", "/Resources", "<<", "/XObject << /Im0 4 0 R >>",
                 "/ProcSet [ /PDF /ImageC ]", ">>"});
  Line(output, "/MediaBox [ 0 0 " + w + " " + h + " ]");
  Lines(output, {"/Contents 5 0 R", ">>", "endobj"});
  ObjectHeader(output, offsets, 4);
  Lines(output, {"<<", "/Type /XObject", "/Subtype /Image", "/Name /Im0"});
  Line(output, "/Width " + w);
  Line(output, "/Height " + h);
  Lines(output, {"/BitsPerComponent 8", "/Filter [/DCTDecode]"});
  Line(output, colour ? "/ColorSpace /DeviceRGB" : "/ColorSpace /DeviceGray");
  Line(output, "/Length " + std::to_string(jpeg.size()) + " >>");
  Line(output, "stream");
  output.reserve(output.size() + jpeg.size() + 512);
  for (size_t at = 0; at < jpeg.size(); at += kCopyPiece)
    output.insert(output.end(), jpeg.begin() + static_cast<ptrdiff_t>(at),
                  jpeg.begin() + static_cast<ptrdiff_t>(std::min(jpeg.size(), at + kCopyPiece)));
  Lines(output, {"endstream", "endobj"});
  WritePDFContents(output, offsets, width, height);
  const size_t xref = output.size();
  WritePDFXref(output, offsets);
  Lines(output, {"trailer", "<<", "/Size 7", "/Root 1 0 R", ">>", "startxref"});
  Line(output, std::to_string(xref));
  Line(output, "%%EOF");
}

bool JPEG2PDF(JpegImage& image, PDFStream& output) {
  const std::vector<uint8_t>& jpeg = image.Stream();
  if (jpeg.empty()) return false;
  output.clear();
  WritePDFDocument(output, jpeg, image.Width(), image.Height(), !image.Grayscale());
  return true;
}

bool PDF2JPEG(const std::vector<uint8_t>& pdf, JpegImage& image) {
  enum class State { Searching, InLine } state = State::Searching;
  std::string line;
  uint64_t length = 0;
  for (size_t at = 0; at < pdf.size(); ++at) {
    const char byte = static_cast<char>(pdf[at]);
    if (state == State::Searching) {
      if (byte == '/') state = State::InLine;
      continue;
    }
    if (byte != '\n') {
      // A line longer than any this reader looks for is no line of the layout.
      if (line.size() < 4096) line.push_back(byte);
      continue;
    }
    const size_t key = line.find("Length");
    if (key != std::string::npos) {
      const size_t close = line.find(">>", key);
      length = WholeNumber(std::string_view(line).substr(key + 6, close == std::string::npos ? std::string::npos
                                                                                            : close - key - 6));
    } else {
      state = State::Searching;
    }
    if (line.find("stream") != std::string::npos && length > 0) {
      const size_t start = at + 1;
      if (length > pdf.size() - start) return false;
      JpegImage loaded;
      if (!loaded.Load(std::vector<uint8_t>(pdf.begin() + static_cast<ptrdiff_t>(start),
                                            pdf.begin() + static_cast<ptrdiff_t>(start + length))))
        return false;
      image = std::move(loaded);
      return true;
    }
    line.clear();
  }
  return false;
}

}  // namespace vrk

// The one-page film PDF byte for byte, the readers that take it apart again (bounded
// against what the document and the element hold), the header band, and the paper
// codes and page sizes of paper prints.
#include <gtest/gtest.h>

#include <string>

#include "display/bitmap_helpers.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "print/film_pdf.h"
#include "print/jpeg_image.h"
#include "print/page_header.h"
#include "print/pdf_writer.h"
#include "print/windows_print.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes go into a string with an explicit range, so zero bytes in the binary parts do not end
// the search. A text that is absent gives npos, which the callers test for.
size_t Find(const Bytes& pdf, const std::string& text, size_t from = 0) {
  const std::string all(pdf.begin(), pdf.end());
  return all.find(text, from);
}

// The writer is handed the picture's size separately, so the stream need not be a real JPEG here.
// The repeated byte 0xAB also cannot match any text the tests look for.
Bytes FakeJpeg(size_t size) { return Bytes(size, 0xAB); }

// A PDF reader jumps to objects by byte offset, so a single added space or newline in the layout
// moves what follows. The fixed offsets catch that: object 1 fills the 49 bytes from 9 to 58, and
// object 2 the 59 bytes up to 117.
TEST(FilmPDF, ObjectsStartWhereTheLayoutPutsThem) {
  const Bytes jpeg = FakeJpeg(1000);
  Bytes pdf;
  WritePDFDocument(pdf, jpeg, 2133, 2590, true);
  EXPECT_EQ(Find(pdf, "1 0 obj"), 9u);
  EXPECT_EQ(Find(pdf, "2 0 obj"), 58u);
  EXPECT_EQ(Find(pdf, "3 0 obj"), 117u);
  EXPECT_EQ(Find(pdf, "4 0 obj"), 277u);
  const size_t five = Find(pdf, "5 0 obj"), six = Find(pdf, "6 0 obj");
  EXPECT_EQ(six - five, 85u);
  EXPECT_NE(Find(pdf, "6 0 obj\n33\nendobj\n"), std::string::npos);  // the content is 33 bytes
  EXPECT_NE(Find(pdf, "/ColorSpace /DeviceRGB\n/Length 1000 >>\nstream\n"), std::string::npos);
  // A carriage return from text-mode line endings would make the lines longer than the offsets
  // allow for.
  EXPECT_EQ(Find(pdf, "\r"), std::string::npos);
  // The cross-reference table lists those offsets in 20-byte entries, and the trailer
  // points at it.
  const size_t xref = Find(pdf, "xref\n0 7\n");
  // An entry is 10 offset digits, a space, 5 generation digits, a space, a letter, then a space
  // and a newline: 20 bytes. The space before the newline is part of that size and must stay.
  EXPECT_NE(Find(pdf, "0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n0000000117 00000 n \n"
                      "0000000277 00000 n \n"),
            std::string::npos);
  // The search for the table includes "0 7", which keeps it from stopping at the tail of the word
  // startxref.
  EXPECT_NE(Find(pdf, "startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);
  Bytes grey;
  WritePDFDocument(grey, jpeg, 10, 10, false);
  EXPECT_NE(Find(grey, "/ColorSpace /DeviceGray\n"), std::string::npos);
}

TEST(FilmPDF, ThePictureComesBackAsItWasWritten) {
  QImage film;
  CreateRGBBitmap(film, 40, 30, Qt::darkCyan);
  JpegImage picture;
  picture.Assign(film);
  Bytes pdf;
  ASSERT_TRUE(JPEG2PDF(picture, pdf));
  JpegImage back;
  ASSERT_TRUE(PDF2JPEG(pdf, back));
  // The compressed bytes must match exactly, so the picture is embedded and extracted as a stream.
  // Decoding and compressing it again could change it, since JPEG is lossy.
  EXPECT_EQ(back.Stream(), picture.Stream());
  EXPECT_EQ(back.Width(), 40);
  EXPECT_EQ(back.Height(), 30);
  EXPECT_FALSE(back.Grayscale());
}

TEST(FilmPDF, TheJpegReaderStaysWithinTheDocument) {
  QImage film;
  CreateGrayBitmap(film, 8, 8, Qt::gray);
  JpegImage picture;
  picture.Assign(film);
  Bytes pdf;
  ASSERT_TRUE(JPEG2PDF(picture, pdf));
  // The closing brackets tie the text to the picture's own dictionary. It has to match the
  // writer's output exactly, because replace throws when find returns npos.
  const std::string declared = "/Length " + std::to_string(picture.Stream().size()) + " >>";
  struct Case {
    const char* name;
    std::string replacement;
  };
  const Case cases[] = {{"longer than the document", "/Length 99999999 >>"},
                        {"indirect", "/Length 7 0 R >>"},
                        {"not a number", "/Length x >>"},
                        {"negative", "/Length -5 >>"}};
  for (const Case& c : cases) {
    std::string text(pdf.begin(), pdf.end());
    text.replace(text.find(declared), declared.size(), c.replacement);
    JpegImage image;
    EXPECT_FALSE(PDF2JPEG(Bytes(text.begin(), text.end()), image)) << c.name;
    // A refused length must also leave no partial picture behind, so a caller sees an empty image
    // as well as the false result.
    EXPECT_TRUE(image.Empty()) << c.name;
  }
  // Cut short inside the picture.
  JpegImage image;
  EXPECT_FALSE(PDF2JPEG(Bytes(pdf.begin(), pdf.begin() + 350), image));
}

// The sequence is laid out as a flat run of elements with item and sequence delimiters. The nested
// "NOPE" document comes before the real one and has the same tag, so a reader that takes the first
// match, without tracking the depth, returns the wrong bytes.
DcmObj EncapsulatedObject(const Bytes& pdf, bool withLength) {
  DcmObj ds;
  ds.Append(DcmTag(0x0008, 0x0016, kEncapsulatedPDFStorage));
  ds.Append(DcmTag(0x0008, 0x0018, "1.2.3.4.5"));
  // A document inside a sequence item is not the object's own.
  ds.Append(DcmTag(0x0040, 0xA730, kUndefinedLength, nullptr, "SQ"));
  ds.Append(DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, "DL"));
  ds.Append(DcmTag(0x0042, 0x0011, 4, reinterpret_cast<const uint8_t*>("NOPE"), "OB"));
  ds.Append(DcmTag(0xFFFE, 0xE00D, 0, nullptr, "DL"));
  ds.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
  ds.Append(DcmTag(0x0042, 0x0010, "A4 "));
  Bytes padded = pdf;
  // DICOM values have an even length, so an odd document gets one zero byte. The length element
  // below records the size before padding, which is how the reader can tell the pad from content.
  if (padded.size() % 2) padded.push_back(0);
  ds.Append(DcmTag(0x0042, 0x0011, static_cast<uint32_t>(padded.size()), padded.data(), "OB"));
  if (withLength) ds.Append(DcmTag::FromUL(0x0042, 0x0015, static_cast<uint32_t>(pdf.size()), "UL"));
  return ds;
}

// Nine bytes are stored as ten. With the length element nine come back, without it ten. The title
// loses the trailing space that made "A4 " longer.
TEST(FilmPDF, TheDocumentComesBackWithoutItsPadByte) {
  const Bytes odd{'%', 'P', 'D', 'F', '-', '1', '.', '2', '\n'};
  Bytes out;
  std::string title;
  ASSERT_TRUE(DICOM2PDF(EncapsulatedObject(odd, true), out, title));
  EXPECT_EQ(out, odd);
  EXPECT_EQ(title, "A4");
  // Without a length element the pad byte stays, as the element holds it.
  ASSERT_TRUE(DICOM2PDF(EncapsulatedObject(odd, false), out, title));
  EXPECT_EQ(out.size(), odd.size() + 1);
}

TEST(FilmPDF, LengthsThatDisagreeAreRefused) {
  test::LogCapture log;
  const Bytes pdf(10, 'x');
  DcmObj wrongLength = EncapsulatedObject(pdf, false);
  // The element holds 10 bytes and the length says 20. Accepting the larger number would read past
  // the data, so the call fails and leaves the caller's buffer as it was.
  wrongLength.Append(DcmTag::FromUL(0x0042, 0x0015, 20, "UL"));
  Bytes out{'k', 'e', 'p', 't'};
  std::string title;
  EXPECT_FALSE(DICOM2PDF(wrongLength, out, title));
  EXPECT_EQ(out, (Bytes{'k', 'e', 'p', 't'}));
  DcmObj truncated = EncapsulatedObject(pdf, false);
  // Without a length element the document is the last one appended, so this changes its length to
  // 1000 while its data stays at 10 bytes.
  truncated.At(truncated.Count() - 1).length = 1000;  // the element claims more than it holds
  EXPECT_FALSE(DICOM2PDF(truncated, out, title));
  DcmObj none;
  none.Append(DcmTag(0x0042, 0x0010, "A3"));
  EXPECT_FALSE(DICOM2PDF(none, out, title));
  // The title is filled in even when the object has no document, so a caller cannot take a title
  // as a sign of success.
  EXPECT_EQ(title, "A3");
}

TEST(FilmPDF, TheWorkCopyIsNamedOnlyByAValidUID) {
  test::TempDir program;
  platform::SetProgramFolder(program.folder());
  test::LogCapture log;
  const Bytes pdf(12, 'p');
  DcmObj good = EncapsulatedObject(pdf, true);
  const std::string path = SavePDFToWorkFolder(good);
  // The folder text already ends in a separator, and the file name is the object's instance UID.
  EXPECT_EQ(path, program.folder() + "work/1.2.3.4.5.pdf");
  Bytes written;
  std::string error;
  ASSERT_TRUE(platform::ReadWholeFile(path, written, error));
  EXPECT_EQ(written, pdf);
  // Refusing path separators alone would not pass this list: the third name is empty, and the
  // fourth has letters but no slash. A refused UID gives an empty path.
  for (const char* uid : {"../../etc/passwd", "1.2/../3", "", "1.2.3.pdf"}) {
    DcmObj hostile = EncapsulatedObject(pdf, true);
    hostile.SetTag(0x0008, 0x0018, uid);
    EXPECT_EQ(SavePDFToWorkFolder(hostile), "") << uid;
  }
  EXPECT_TRUE(log.Contains("ERROR, SavePDFToWorkFolder, unsafe SOP Instance UID"));
}

TEST(FilmPDF, TheHeaderBandSitsAboveThePage) {
  test::TempDir program;
  platform::SetProgramFolder(program.folder());
  QImage page;
  CreateRGBBitmap(page, 1700, 2337, Qt::black);
  // QImage copies on write, so trying the call on this copy leaves the page itself ready for the
  // second half of the test.
  QImage unchanged = page;
  EXPECT_FALSE(AddPageHeader(unchanged));  // no header image: the page fills it all
  EXPECT_EQ(unchanged.size(), QSize(1700, 2337));
  QImage header;
  CreateRGBBitmap(header, 200, 50, Qt::red);
  JpegImage jpeg;
  jpeg.Assign(header);
  const auto& stream = jpeg.Stream();
  std::string error;
  // The file appears only after the first AddPageHeader call, so the header must be looked up
  // again at the next call and its absence not remembered.
  ASSERT_TRUE(platform::WriteFileAtomically(PageHeaderFile(), stream.data(), stream.size(), error));
  ASSERT_TRUE(AddPageHeader(page));
  EXPECT_EQ(page.size(), QSize(1700, 2570));
  // The band is 128 rows: the header 512 pixels wide, centred; the page below it.
  EXPECT_GT(qRed(page.pixel(850, 64)), 200);
  EXPECT_EQ(page.pixelColor(100, 64), QColor(Qt::white));
  EXPECT_EQ(page.pixelColor(850, 140), QColor(Qt::black));
}

TEST(PaperPrint, PaperCodesAndPageSizes) {
  EXPECT_EQ(PaperSizeCode(90), "12X11");
  EXPECT_EQ(PaperSizeCode(1), "LETTER");
  EXPECT_EQ(PaperSizeCode(256), "256");
  // The short side is always 1700 here and the long one follows the paper: 1700 * 6600 / 4800 =
  // 2337.5, cut to 2337. Landscape swaps the two. A page without width has no ratio, so the size
  // comes back empty.
  EXPECT_EQ(PageBitmapSize(true, 4800, 6600), QSize(1700, 2337));
  EXPECT_EQ(PageBitmapSize(false, 6600, 4800), QSize(2337, 1700));
  EXPECT_TRUE(PageBitmapSize(true, 0, 6600).isEmpty());
}

}  // namespace
}  // namespace vrk

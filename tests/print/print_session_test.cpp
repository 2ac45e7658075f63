// The DICOM print session against a scripted printer: what the workstation sends
// (read back by another association), and what it makes of the printer's answers
// (image box references in either length form, warnings, refusals).
#include <gtest/gtest.h>

#include "display/bitmap_helpers.h"
#include "net/byte_channel.h"
#include "net/dimse_n.h"
#include "print/dicom_print.h"
#include "support/log_capture.h"
#include "support/memory_association.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LogCapture;

using test::Established;
using test::MessagesSentBy;
using test::Sent;

// The image box references as a printer lists them.
DcmObj BoxReferences(int count, const char* boxClass, bool definedLength) {
  // The result has two sequences that both use the tags for class and instance. Only the instances
  // under (2010,0510) are image boxes; a reader that collected every (0008,1155) would take the
  // film session for the first box.
  DcmObj data;
  // dcmtk's print server echoes the film session reference first, in undefined length.
  data.Append(DcmTag(0x2010, 0x0500, kUndefinedLength, nullptr, "SQ"));
  data.Append(DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, "DL"));
  data.Append(DcmTag(0x0008, 0x1150, "1.2.840.10008.5.1.1.1"));
  data.Append(DcmTag(0x0008, 0x1155, "1.2.3.100"));
  data.Append(DcmTag(0xFFFE, 0xE00D, 0, nullptr, "DL"));
  data.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
  // In defined length the items are encoded into the value of one element, so the reader has to
  // decode them. In undefined length the same references lie in the outer list as separate
  // elements between delimiters.
  if (definedLength) {
    DcmObj items;
    for (int n = 0; n < count; ++n) {
      DcmObj reference;
      reference.Append(DcmTag(0x0008, 0x1150, boxClass));
      // The numbers start at 1, so box n of the film is expected to carry the suffix n + 1.
      reference.Append(DcmTag(0x0008, 0x1155, "1.2.3.200." + std::to_string(n + 1)));
      DcmTag item;
      DcmObj::EncodeItem(item, 0xFFFE, 0xE000, reference);
      items.Append(std::move(item));
    }
    DcmTag sequence;
    DcmObj::EncodeItem(sequence, 0x2010, 0x0510, items);
    data.Append(std::move(sequence));
  } else {
    data.Append(DcmTag(0x2010, 0x0510, kUndefinedLength, nullptr, "SQ"));
    for (int n = 0; n < count; ++n) {
      data.Append(DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, "DL"));
      data.Append(DcmTag(0x0008, 0x1150, boxClass));
      data.Append(DcmTag(0x0008, 0x1155, "1.2.3.200." + std::to_string(n + 1)));
      data.Append(DcmTag(0xFFFE, 0xE00D, 0, nullptr, "DL"));
    }
    data.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
  }
  return data;
}

// One response message (with its data set when given) appended to `out`.
void Respond(Bytes& out, uint16_t field, uint16_t status, const std::string& instance = "",
             DcmObj* data = nullptr) {
  // Each answer is written on an association of its own, and the bytes it sent are then collected.
  // The scripted printer thus uses the same encoding as the code under test.
  auto writer = Established();
  DcmObj response;
  response.Append(DcmTag::FromUS(0x0000, 0x0100, field, "US"));
  // 0x0101 tells the receiver that no data set follows; another value announces one. It must agree
  // with the second write below, or the reader would wait for a message that never comes or take
  // the next one wrongly.
  response.Append(DcmTag::FromUS(0x0000, 0x0800, data ? 0x0102 : 0x0101, "US"));
  response.Append(DcmTag::FromUS(0x0000, 0x0900, status, "US"));
  if (!instance.empty()) response.Append(DcmTag(0x0000, 0x1000, instance, "UI"));
  // The command goes out first and the data set after it, told apart by the last argument, 1 for
  // the command and 0 for the data.
  writer->Write(response, "", 1);
  if (data) writer->Write(*data, "", 0);
  const Bytes& sent = Sent(*writer);
  out.insert(out.end(), sent.begin(), sent.end());
}

// A printer's answers to a whole session of `boxes` boxes, every one with `status`.
Bytes Printer(int boxes, uint16_t status, const char* boxClass = kBasicGrayscaleImageBox,
              uint16_t filmBoxStatus = 0xFFFF) {
  // The answers are recorded in advance, so their order must be that of the requests: create the
  // session, create the film box, set the boxes, print, delete. An extra or missing request would
  // pair the later ones with the wrong answers.
  Bytes out;
  Respond(out, 0x8140, status, "1.2.3.100");
  DcmObj references = BoxReferences(boxes, boxClass, true);
  // 0xFFFF stands for no separate status, so the film box then answers like the other steps.
  Respond(out, 0x8140, filmBoxStatus == 0xFFFF ? status : filmBoxStatus, "1.2.3.101", &references);
  for (int n = 0; n < boxes; ++n) Respond(out, 0x8120, status);
  Respond(out, 0x8130, status);
  Respond(out, 0x8150, status);
  return out;
}

// Whether the flat element list holds the key (sequences in undefined length are flat
// runs, out of tag order).
bool Has(const DcmObj& data, const std::string& key) {
  for (size_t i = 0; i < data.Count(); ++i)
    if (data.Key(i) == key) return true;
  return false;
}

FilmBox Film(int rows, int columns) {
  FilmBox film;
  film.FilmRows = rows;
  film.FilmColumns = columns;
  film.Medium = "BLUE FILM";
  film.Destination = "MAGAZINE";
  film.Orientation = "PORTRAIT";
  film.SizeID = "14INX17IN";
  // The format names columns before rows, the reverse of this helper's arguments: Film(2, 3) gives
  // STANDARD\3,2. The doubled backslash in the source is one character in the value.
  film.DisplayFormat = "STANDARD\\" + std::to_string(columns) + "," + std::to_string(rows);
  film.Magnification = "CUBIC";
  return film;
}

const FilmSessioncfg kSession{"1", "MED", "BLUE FILM", "MAGAZINE", "ACC1"};

TEST(PrintSession, TwoRowsOfThreeSendSixBoxesInOrderThenPrintAndDelete) {
  LogCapture log;
  FilmBox film = Film(2, 3);
  // The scripted answers are what this association reads, and what the session writes is kept
  // apart for MessagesSentBy.
  auto pdu = Established(Printer(6, 0));
  ASSERT_EQ(RunPrintSession(film, *pdu, kSession, MakeGammaContrastLUT(1.0f, 0)), 0);
  const auto m = MessagesSentBy(*pdu);
  // The session and film box creations and the six box settings have a data set each, so they
  // count as two messages: 2 + 2 + 12. Print and delete are bare commands, which makes 18. Box n
  // therefore has its command at 4 + 2n and its data at 5 + 2n.
  ASSERT_EQ(m.size(), 2u + 2u + 12u + 1u + 1u);
  EXPECT_EQ(m[0].GetUS(0x0000, 0x0100), 0x0140);
  EXPECT_EQ(m[0].FindTag(0x0000, 0x1000), nullptr);  // the printer chooses the instance
  EXPECT_EQ(m[1].GetString(0x2000, 0x0030), "BLUE FILM");
  EXPECT_EQ(m[1].GetString(0x2000, 0x0050), "ACC1");
  EXPECT_EQ(m[3].GetString(0x2010, 0x0010), "STANDARD\\3,2");
  EXPECT_EQ(m[3].GetString(0x2010, 0x0060), "CUBIC");
  for (int n = 0; n < 6; ++n) {
    const DcmObj& command = m[4 + 2 * n];
    const DcmObj& data = m[5 + 2 * n];
    EXPECT_EQ(command.GetUS(0x0000, 0x0100), 0x0120);
    EXPECT_EQ(command.GetString(0x0000, 0x1001), "1.2.3.200." + std::to_string(n + 1));
    // Positions on the film count from 1, while the array of boxes counts from 0.
    EXPECT_EQ(data.GetUS(0x2020, 0x0010), n + 1);
    EXPECT_EQ(data.GetString(0x2020, 0x0020), "NORMAL");
    EXPECT_EQ(data.FindTag(0x2020, 0x0030), nullptr);  // no requested size
  }
  // The print action names the film box and the deletion names the film session. Both UIDs come
  // from the printer's answers, since the workstation sent none.
  EXPECT_EQ(m[16].GetUS(0x0000, 0x0100), 0x0130);
  EXPECT_EQ(m[16].GetString(0x0000, 0x1001), "1.2.3.101");
  EXPECT_EQ(m[17].GetUS(0x0000, 0x0100), 0x0150);
  EXPECT_EQ(m[17].GetString(0x0000, 0x1001), "1.2.3.100");
  EXPECT_EQ(film.SessionUID, "1.2.3.100");
  EXPECT_EQ(film.FilmBoxUID, "1.2.3.101");
}

TEST(PrintSession, DefinedAndUndefinedReferenceSequencesGiveTheSameBoxes) {
  for (bool defined : {true, false}) {
    Bytes answer;
    DcmObj references = BoxReferences(4, kBasicColorImageBox, defined);
    Respond(answer, 0x8140, 0, "1.2.3.101", &references);
    auto pdu = Established(answer);
    FilmBox film = Film(2, 2);
    ASSERT_EQ(CreateFilmBox(film, *pdu, kBasicFilmSession), 0) << defined;
    for (int n = 0; n < 4; ++n) {
      EXPECT_EQ(film.Boxes[n].BoxUID, "1.2.3.200." + std::to_string(n + 1)) << defined;
      EXPECT_EQ(film.Boxes[n].BoxClassUID, kBasicColorImageBox) << defined;
    }
    // Four references fill four boxes, and the fifth keeps an empty UID. An extra UID here would
    // mean that the session reference or a delimiter was counted as a box.
    EXPECT_EQ(film.Boxes[4].BoxUID, "") << defined;
  }
}

// Statuses 0xB600 and 0xB605 are logged and the session carries on to the end with result 0. A
// film box refused with 0x0106 or 0xC616 ends it with 258 after four messages, so no box is set
// and neither print nor delete is sent.
TEST(PrintSession, WarningsArePrintedFilmsAndARefusedFilmBoxIsAFailure) {
  struct Case {
    uint16_t status, filmBoxStatus;
    int result;
    const char* logged;
    size_t messages;
  };
  const Case cases[] = {
      {0xB600, 0xFFFF, 0, "WARNING, ReadNRSP, status == 0xB600", 2u + 2u + 2u + 1u + 1u},
      {0xB605, 0xFFFF, 0, "WARNING, ReadNRSP, status == 0xB605", 8u},
      {0x0000, 0x0106, 258, "Create Film Box: Failed!", 4u},
      {0x0000, 0xC616, 258, "Create Film Box: Failed!", 4u},
  };
  for (const Case& c : cases) {
    LogCapture log;
    FilmBox film = Film(1, 1);
    // The status of the film box is given apart from the others, so that the session itself can
    // succeed and the refusal fall on the second step.
    auto pdu = Established(Printer(1, c.status, kBasicGrayscaleImageBox, c.filmBoxStatus));
    EXPECT_EQ(RunPrintSession(film, *pdu, kSession, MakeGammaContrastLUT(1.0f, 0)), c.result) << c.status;
    EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    EXPECT_EQ(MessagesSentBy(*pdu).size(), c.messages) << c.status;
  }
}

TEST(PrintSession, ARefusedFilmSessionAndUnsetBoxes) {
  {
    LogCapture log;
    Bytes answer;
    Respond(answer, 0x8140, 0xC600);
    auto pdu = Established(answer);
    FilmBox film = Film(1, 1);
    EXPECT_EQ(RunPrintSession(film, *pdu, kSession, MakeGammaContrastLUT(1.0f, 0)), 258);
    EXPECT_TRUE(log.Contains("Create Film Session: Failed!"));
    // One command and its data set are all that was sent: without a session there is no film box
    // to create and nothing to delete.
    EXPECT_EQ(MessagesSentBy(*pdu).size(), 2u);
  }
  // Every box refused: no print action, the film session still deleted.
  LogCapture log;
  Bytes answer;
  Respond(answer, 0x8140, 0, "1.2.3.100");
  DcmObj references = BoxReferences(2, kBasicGrayscaleImageBox, true);
  Respond(answer, 0x8140, 0, "1.2.3.101", &references);
  // Both boxes are answered because a refusal of the first does not stop the second from being
  // sent. The script has no answer to a print action, since none is expected before the deletion.
  Respond(answer, 0x8120, 0xC603);
  Respond(answer, 0x8120, 0xC603);
  Respond(answer, 0x8150, 0);
  auto pdu = Established(answer);
  FilmBox film = Film(1, 2);
  EXPECT_EQ(RunPrintSession(film, *pdu, kSession, MakeGammaContrastLUT(1.0f, 0)), 258);
  EXPECT_TRUE(log.Contains("Set Image Box: Failed!"));
  EXPECT_TRUE(log.Contains("ERROR, SetImages failed"));
  const auto m = MessagesSentBy(*pdu);
  // Two messages each for the session and the film box, four for the two boxes, and one for the
  // deletion make nine.
  ASSERT_EQ(m.size(), 2u + 2u + 4u + 1u);
  EXPECT_EQ(m.back().GetUS(0x0000, 0x0100), 0x0150);
}

// A 9 x 9 grey image has 81 bytes and gets a zero as the 82nd; a 3 x 3 colour image has 27 and
// becomes 28. Index 80 is the last real pixel, white through the plain table, so the pad is added
// after the pixels and not over one.
TEST(PrintSession, PixelDataOfGreyAndColourBoxesIsPaddedToEvenLength) {
  const PrintLUT lut = MakeGammaContrastLUT(1.0f, 0);
  QImage grey;
  CreateGrayBitmap(grey, 9, 9, QColor(255, 255, 255));
  DcmObj greyData;
  ASSERT_TRUE(AddPixelModule(grey, greyData, false, lut));
  EXPECT_EQ(greyData.FindTag(0x7FE0, 0x0010)->length, 82u);
  EXPECT_EQ(greyData.FindTag(0x7FE0, 0x0010)->data[80], 254);
  EXPECT_EQ(greyData.FindTag(0x7FE0, 0x0010)->data[81], 0);
  EXPECT_EQ(greyData.GetString(0x0028, 0x0004), "MONOCHROME2");
  // Planar configuration has a meaning only for several samples a pixel, so a grey image leaves it
  // out. The colour image below states 1, which has to agree with the planes of nine bytes
  // starting at 0, 9 and 18.
  EXPECT_EQ(greyData.FindTag(0x0028, 0x0006), nullptr);
  QImage colour;
  CreateRGBBitmap(colour, 3, 3, QColor(255, 128, 0));
  DcmObj colourData;
  ASSERT_TRUE(AddPixelModule(colour, colourData, true, lut));
  const DcmTag* pixels = colourData.FindTag(0x7FE0, 0x0010);
  ASSERT_EQ(pixels->length, 28u);
  EXPECT_EQ(pixels->data[0], 254);   // red plane
  EXPECT_EQ(pixels->data[9], 127);   // green plane
  EXPECT_EQ(pixels->data[18], 0);    // blue plane
  EXPECT_EQ(colourData.GetString(0x0028, 0x0004), "RGB");
  EXPECT_EQ(colourData.GetUS(0x0028, 0x0006), 1);
  EXPECT_EQ(colourData.GetUS(0x0028, 0x0002), 3);
}

TEST(PrintSession, ColourBoxesTravelInTheColourImageSequenceWithTheirSize) {
  Bytes answer;
  Respond(answer, 0x8120, 0);
  auto pdu = Established(answer);
  QImage colour;
  CreateRGBBitmap(colour, 4, 2, Qt::red);
  // The size 254.44 and position 3 are passed straight in, so this runs without a film or a
  // session and needs a single answer.
  ASSERT_TRUE(SetImageBox(*pdu, colour, "1.2.3.7", kBasicColorImageBox, 254.44f, 3, MakeGammaContrastLUT(1.0f, 0)));
  const auto m = MessagesSentBy(*pdu);
  ASSERT_EQ(m.size(), 2u);
  // The class in the request is the one passed for the box, and it goes together with the sequence
  // checked below: colour boxes use (2020,0111) and grey ones (2020,0110).
  EXPECT_EQ(m[0].GetString(0x0000, 0x0003), kBasicColorImageBox);
  const DcmObj& data = m[1];
  // A requested size adds two elements: the size with one decimal, and CROP for an image that
  // would not fit. The six-box session above sets no size and sends no size element.
  EXPECT_EQ(data.GetString(0x2020, 0x0030), "254.4");
  EXPECT_EQ(data.GetString(0x2020, 0x0040), "CROP");
  EXPECT_TRUE(Has(data, "(2020,0111)"));
  EXPECT_FALSE(Has(data, "(2020,0110)"));
  // A whole number is written without a decimal part, so 300 does not become 300.0.
  EXPECT_EQ(RequestedSizeText(300.0f), "300");
  EXPECT_EQ(RequestedSizeText(254.44f), "254.4");
}

}  // namespace
}  // namespace vrk

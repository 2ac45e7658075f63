/*
 * Checks how the study, series and image records are filled from a data set and turned into query
 * identifiers. ReadDcmObj walks the flat element list and takes only top-level values, so many
 * tests build sequences, items and delimiters by hand and then look for values that leaked out of
 * them or were lost after them. BuildIdentifier goes the other way and writes a record's fields as
 * keys in tag order, with empty fields as keys of zero length. The order of Append calls matters
 * throughout, because nesting is known only from what came before.
 */
#include "studydb/records.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vrk {
namespace {

// Appends a text element. Without a VR the choice is left to DcmTag; tests pass "IS" to give a
// number as text where the element would normally be a binary US.
void Text(DcmObj& ds, uint16_t group, uint16_t element, const std::string& value,
          OptionalVR vr = std::nullopt) {
  ds.Append(DcmTag(group, element, std::string_view(value), vr));
}
// Opens a sequence and its first item, both of undefined length, so everything appended next lies
// inside the item until delimiters close it.
void OpenSequence(DcmObj& ds, uint16_t group, uint16_t element) {
  ds.Append(DcmTag(group, element, kUndefinedLength, nullptr, "SQ"));
  ds.Append(DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, ""));
}
// Closes what OpenSequence opened, from the inside out: the item delimiter first, then the
// sequence delimiter.
void CloseSequence(DcmObj& ds) {
  ds.Append(DcmTag(0xFFFE, 0xE00D, 0, nullptr, ""));
  ds.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, ""));
}

TEST(RecordsTest, StudyFieldsComeFromTheirTags) {
  struct Case {
    uint16_t group, element;
    std::string StudyInfo::*field;
  };
  // Modality stands here twice because either of two tags can fill it; each case has a data set
  // with one element, so they do not compete.
  const Case cases[] = {
      {0x0020, 0x000D, &StudyInfo::StudyInstanceUID}, {0x0008, 0x0020, &StudyInfo::StudyDate},
      {0x0008, 0x0030, &StudyInfo::StudyTime},        {0x0020, 0x0010, &StudyInfo::StudyID},
      {0x0008, 0x1030, &StudyInfo::StudyDescription}, {0x0008, 0x0050, &StudyInfo::AccessionNumber},
      {0x0008, 0x0080, &StudyInfo::InstitutionName},  {0x0008, 0x0090, &StudyInfo::ReferringPhysicianName},
      {0x0008, 0x0060, &StudyInfo::Modality},         {0x0008, 0x0061, &StudyInfo::Modality},
      {0x0008, 0x1070, &StudyInfo::OperatorsName},    {0x0010, 0x0020, &StudyInfo::PatientID},
      {0x0010, 0x0010, &StudyInfo::PatientName},      {0x0010, 0x0030, &StudyInfo::PatientBirthDate},
      {0x0010, 0x0040, &StudyInfo::PatientSex},       {0x0010, 0x1010, &StudyInfo::PatientAge},
      {0x0010, 0x1030, &StudyInfo::PatientWeight},    {0x0010, 0x4000, &StudyInfo::PatientComments},
  };
  for (const Case& c : cases) {
    DcmObj ds;
    // The outer blanks must go, while the backslash between two values stays: the field holds the
    // whole multiple value as one text.
    Text(ds, c.group, c.element, " VALUE\\TWO ");
    StudyInfo study;
    study.ReadDcmObj(ds);
    EXPECT_EQ(study.*c.field, "VALUE\\TWO") << std::hex << c.group << "," << c.element;
  }
}

TEST(RecordsTest, SeriesAndImageFieldsComeFromTheirTags) {
  DcmObj ds;
  Text(ds, 0x0008, 0x0008, "ORIGINAL\\PRIMARY\\AXIAL");
  Text(ds, 0x0008, 0x0018, "1.2.3.4");
  Text(ds, 0x0008, 0x0021, "20240101");
  Text(ds, 0x0008, 0x103E, "Chest");
  Text(ds, 0x0018, 0x0015, "CHEST");
  Text(ds, 0x0018, 0x1210, "B30f");
  Text(ds, 0x0018, 0x5100, "HFS");
  Text(ds, 0x0020, 0x000E, "1.2.3");
  Text(ds, 0x0020, 0x0011, "4");
  Text(ds, 0x0020, 0x0052, "1.2.9");
  Text(ds, 0x0020, 0x1041, "-12.5");
  // Rows comes as a binary US and Columns as decimal text in an IS; both must end up as numbers in
  // the record.
  ds.Append(DcmTag::FromUS(0x0028, 0x0010, 512, "US"));
  Text(ds, 0x0028, 0x0011, "256", "IS");
  SeriesInfo series;
  series.ReadDcmObj(ds);
  EXPECT_EQ(series.SeriesDate, "20240101");
  EXPECT_EQ(series.SeriesDescription, "Chest");
  EXPECT_EQ(series.BodyPartExamined, "CHEST");
  EXPECT_EQ(series.PatientPosition, "HFS");
  EXPECT_EQ(series.SeriesInstanceUID, "1.2.3");
  EXPECT_EQ(series.SeriesNumber, "4");
  EXPECT_EQ(series.FrameOfReferenceUID, "1.2.9");
  EXPECT_TRUE(series.Manufacturer.empty());
  ImageInfo image;
  image.ReadDcmObj(ds);
  EXPECT_EQ(image.ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
  EXPECT_EQ(image.SOPInstanceUID, "1.2.3.4");
  EXPECT_EQ(image.ConvolutionKernel, "B30f");
  EXPECT_EQ(image.SliceLocation, "-12.5");
  EXPECT_EQ(image.SeriesInstanceUID, "1.2.3");
  EXPECT_EQ(image.Rows, 512);
  EXPECT_EQ(image.Columns, 256);
}

TEST(RecordsTest, EmptyDataSetAndEmptyElementsChangeNothing) {
  StudyInfo study;
  study.ReadDcmObj(DcmObj());
  EXPECT_TRUE(study.StudyInstanceUID.empty() && study.PatientName.empty());
  ImageInfo image;
  image.ReadDcmObj(DcmObj());
  EXPECT_EQ(image.Rows + image.Columns + image.BitsStored + image.SamplesPerPixel, 0);

  DcmObj ds;
  Text(ds, 0x0010, 0x0010, "");
  // The field is filled beforehand to show that an empty element leaves it alone. A record read
  // from several data sets therefore keeps what it had.
  study.PatientName = "KEPT";
  study.ReadDcmObj(ds);
  EXPECT_EQ(study.PatientName, "KEPT");
}

TEST(RecordsTest, ValuesInsideSequencesAreNeverTaken) {
  DcmObj ds;
  OpenSequence(ds, 0x0008, 0x1120);
  Text(ds, 0x0010, 0x0010, "INNER^NAME");
  OpenSequence(ds, 0x0008, 0x1140);  // nested: nothing until the outer one has closed
  Text(ds, 0x0010, 0x0020, "INNER-ID");
  CloseSequence(ds);
  // The inner sequence has just closed but the outer one is still open, so this date is not the
  // study's. A walk that kept only an inside-or-outside flag would take it.
  Text(ds, 0x0008, 0x0020, "19990101");
  CloseSequence(ds);
  Text(ds, 0x0010, 0x0010, "TOP^NAME");
  StudyInfo study;
  study.ReadDcmObj(ds);
  EXPECT_EQ(study.PatientName, "TOP^NAME");
  EXPECT_TRUE(study.PatientID.empty());
  EXPECT_TRUE(study.StudyDate.empty());
}

TEST(RecordsTest, StrayDelimiterLeavesTheTopLevelOpen) {
  DcmObj ds;
  // Pixel data of undefined length opens a level of its own, which the sequence delimiter below
  // closes. The item of length 0 in between has no content and must not leave a level open, or the
  // patient ID would be lost.
  ds.Append(DcmTag(0x7FE0, 0x0010, kUndefinedLength, nullptr, "OB"));
  ds.Append(DcmTag(0xFFFE, 0xE000, 0, nullptr, ""));
  ds.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, ""));
  Text(ds, 0x0010, 0x0020, "AFTER");
  StudyInfo study;
  study.ReadDcmObj(ds);
  EXPECT_EQ(study.PatientID, "AFTER");
}

// Encapsulated pixel data ends with a sequence delimiter of its own: one that stands in
// an icon item closes the pixel data, not the icon sequence, nor a sequence around it.
TEST(RecordsTest, EncapsulatedPixelDataInAnIconItemKeepsItsSequenceOpen) {
  // Leaves the icon sequence and its item open on purpose; the caller has to call CloseSequence
  // afterwards.
  const auto iconWithPixelData = [](DcmObj& ds) {
    OpenSequence(ds, 0x0088, 0x0200);  // Icon Image Sequence
    ds.Append(DcmTag::FromUS(0x0028, 0x0010, 64, "US"));
    ds.Append(DcmTag(0x7FE0, 0x0010, kUndefinedLength, nullptr, "OB"));
    ds.Append(DcmTag(0xFFFE, 0xE000, 0, nullptr, ""));  // empty offset table
    const uint8_t fragment[4] = {0xFF, 0xD8, 0xFF, 0xD9};
    // A fragment has a defined length and carries its bytes in the element itself, so no item
    // delimiter follows it.
    ds.Append(DcmTag(0xFFFE, 0xE000, 4, fragment, ""));
    ds.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, ""));
    Text(ds, 0x0010, 0x0010, "ICON^ITEM");  // still inside the icon item
  };
  DcmObj icon;
  Text(icon, 0x0010, 0x0010, "TOP^NAME");
  iconWithPixelData(icon);
  CloseSequence(icon);
  Text(icon, 0x0010, 0x0020, "TOP-ID");

  DcmObj nested;  // the icon inside an item of another sequence
  Text(nested, 0x0010, 0x0010, "TOP^NAME");
  OpenSequence(nested, 0x0040, 0xA730);
  iconWithPixelData(nested);
  CloseSequence(nested);
  // If the pixel data's delimiter had closed the icon sequence, the CloseSequence before this line
  // would have closed the outer one, and this value would pass for the object's own.
  Text(nested, 0x0010, 0x0040, "X");  // after the icon sequence, inside the outer item
  CloseSequence(nested);
  Text(nested, 0x0010, 0x0020, "TOP-ID");

  for (const DcmObj* ds : {&icon, &nested}) {
    StudyInfo study;
    study.ReadDcmObj(*ds);
    EXPECT_EQ(study.PatientName, "TOP^NAME");
    EXPECT_EQ(study.PatientID, "TOP-ID");
    EXPECT_TRUE(study.PatientSex.empty());
    ImageInfo image;
    image.ReadDcmObj(*ds);
    // The icon's own 64 rows must not be taken for the image's.
    EXPECT_EQ(image.Rows, 0);
  }
}

// A private sequence read as UN of undefined length holds items like any sequence.
TEST(RecordsTest, ItemsOfAnUndefinedLengthUNAreNotTheObjects) {
  DcmObj ds;
  ds.Append(DcmTag(0x0009, 0x1010, kUndefinedLength, nullptr, "UN"));
  ds.Append(DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, ""));
  // The item's name has to be skipped although the VR around it is UN and not SQ.
  Text(ds, 0x0010, 0x0010, "OTHER^PATIENT");
  ds.Append(DcmTag(0xFFFE, 0xE00D, 0, nullptr, ""));
  ds.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, ""));
  Text(ds, 0x0010, 0x0020, "TOP-ID");
  StudyInfo study;
  study.ReadDcmObj(ds);
  EXPECT_TRUE(study.PatientName.empty());
  EXPECT_EQ(study.PatientID, "TOP-ID");
}

// Delimiters that close nothing are passed over; a sequence delimiter closes the item
// left open in its sequence (a file cut short of its item delimiter).
TEST(RecordsTest, DelimitersCloseOnlyWhatIsOpen) {
  DcmObj ds;
  // Nothing is open yet, so this must not disturb the count of levels; the study date right after
  // it is still top level.
  ds.Append(DcmTag(0xFFFE, 0xE00D, 0, nullptr, ""));
  Text(ds, 0x0008, 0x0020, "20240101");
  OpenSequence(ds, 0x0008, 0x1120);
  Text(ds, 0x0010, 0x0010, "INNER^NAME");
  // This one delimiter ends both the open item and its sequence. Were only one level closed, the
  // patient ID below would still count as nested.
  ds.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, ""));  // no item delimiter before it
  Text(ds, 0x0010, 0x0020, "TOP-ID");
  StudyInfo study;
  study.ReadDcmObj(ds);
  EXPECT_EQ(study.StudyDate, "20240101");
  EXPECT_TRUE(study.PatientName.empty());
  EXPECT_EQ(study.PatientID, "TOP-ID");
}

// An item delimiter closes its item even when a sequence inside the item lacks its own
// delimiter (the rule of every flat-list walk): the object's names after it are read.
TEST(RecordsTest, AnItemDelimiterClosesASequenceLeftOpenInItsItem) {
  DcmObj ds;
  OpenSequence(ds, 0x0008, 0x1120);
  ds.Append(DcmTag(0x0008, 0x1140, kUndefinedLength, nullptr, "SQ"));  // never delimited
  Text(ds, 0x0010, 0x0010, "INNER^NAME");
  // Three levels are open inside the list: the outer sequence, its item and the inner sequence.
  // The item delimiter drops the last two together, and the sequence delimiter then closes the
  // first.
  CloseSequence(ds);  // the item's delimiter, then the outer sequence's
  Text(ds, 0x0010, 0x0020, "TOP-ID");
  StudyInfo study;
  study.ReadDcmObj(ds);
  EXPECT_TRUE(study.PatientName.empty());
  EXPECT_EQ(study.PatientID, "TOP-ID");
}

// Nesting deeper than the cap is not followed: what comes after it is never top level.
TEST(RecordsTest, NestingBeyondTheCapEndsTheReading) {
  // Each round of OpenSequence adds two levels, so half the cap just fits and one round more goes
  // beyond it.
  for (const size_t levels : {TopLevelWalk::kMaxNesting / 2, TopLevelWalk::kMaxNesting / 2 + 1}) {
    DcmObj ds;
    Text(ds, 0x0010, 0x0010, "TOP^NAME");
    for (size_t i = 0; i < levels; ++i) OpenSequence(ds, 0x0040, 0xA730);  // a sequence and an item each
    for (size_t i = 0; i < levels; ++i) CloseSequence(ds);
    Text(ds, 0x0010, 0x0020, "AFTER");
    StudyInfo study;
    study.ReadDcmObj(ds);
    EXPECT_EQ(study.PatientName, "TOP^NAME");
    // Past the cap the closing delimiters no longer bring the walk back to the top, so the ID
    // stays empty although every sequence was closed. The name read before the nesting is kept.
    EXPECT_EQ(study.PatientID, 2 * levels <= TopLevelWalk::kMaxNesting ? "AFTER" : "") << levels;
  }
}

TEST(RecordsTest, ApostrophesInThePatientNameBecomeBlanks) {
  // Each apostrophe becomes one blank, so the length stays the same. Three of them give three
  // blanks, which shows that nothing is trimmed after the replacement.
  for (const auto& [given, expected] : {std::pair<std::string, std::string>{"O'Brien^Anne", "O Brien^Anne"},
                                        {"'''", "   "}}) {
    DcmObj ds;
    Text(ds, 0x0010, 0x0010, given);
    StudyInfo study;
    study.ReadDcmObj(ds);
    EXPECT_EQ(study.PatientName, expected);
  }
}

TEST(RecordsTest, ModalitiesInStudyOverrideModality) {
  DcmObj both;
  Text(both, 0x0008, 0x0060, "CT");
  // (0008,0061) lists the modalities of the whole study and wins over the single (0008,0060). The
  // second data set shows that an empty list does not wipe out the value already read.
  Text(both, 0x0008, 0x0061, "CT\\PT");
  StudyInfo study;
  study.ReadDcmObj(both);
  EXPECT_EQ(study.Modality, "CT\\PT");
  DcmObj emptyList;
  Text(emptyList, 0x0008, 0x0060, "CT");
  Text(emptyList, 0x0008, 0x0061, "");
  StudyInfo other;
  other.ReadDcmObj(emptyList);
  EXPECT_EQ(other.Modality, "CT");
}

TEST(RecordsTest, UnsignedShortsNeedExactlyOneValue) {
  DcmObj ds;
  // Two little-endian shorts, 1 and 2. With more than one value none is chosen, so Rows stays 0
  // and does not become 1.
  const uint8_t two[4] = {1, 0, 2, 0};
  ds.Append(DcmTag(0x0028, 0x0010, 4, two, "US"));
  ImageInfo image;
  image.ReadDcmObj(ds);
  EXPECT_EQ(image.Rows, 0);
}

TEST(RecordsTest, NumberThatIsNotAnIntegerStopsTheImageReader) {
  DcmObj ds;
  Text(ds, 0x0008, 0x0018, "1.2.3");
  Text(ds, 0x0028, 0x0002, "1", "IS");
  // Elements are read in list order, so the UID and the samples per pixel before this one are
  // already in the record when the exception leaves the reader, and Columns after it is never
  // reached. A caller that catches the exception holds a partly filled record.
  Text(ds, 0x0028, 0x0010, "abc", "IS");
  Text(ds, 0x0028, 0x0011, "64", "IS");
  ImageInfo image;
  EXPECT_THROW(image.ReadDcmObj(ds), std::invalid_argument);
  EXPECT_EQ(image.SOPInstanceUID, "1.2.3");
  EXPECT_EQ(image.SamplesPerPixel, 1);
  EXPECT_EQ(image.Columns, 0);  // after the failure: not read
  DcmObj wide;
  Text(wide, 0x0028, 0x0010, "65537", "IS");  // the low 16 bits
  // 65537 is 65536 + 1, so 1 is left, and no exception is thrown as it is for text. The record
  // that failed before can be read into again.
  image.ReadDcmObj(wide);
  EXPECT_EQ(image.Rows, 1);
}

// (tag, VR, length) of each element.
std::vector<std::tuple<std::string, std::string, uint32_t>> Elements(const DcmObj& ds) {
  std::vector<std::tuple<std::string, std::string, uint32_t>> out;
  for (size_t i = 0; i < ds.Count(); ++i) out.emplace_back(ds.Key(i), ds.At(i).vr, ds.At(i).length);
  return out;
}

TEST(RecordsTest, StudyIdentifierHasFourteenKeysInTagOrder) {
  StudyInfo study;
  study.StudyInstanceUID = "1.2.345";
  DcmObj identifier;
  study.BuildIdentifier(identifier);
  using E = std::tuple<std::string, std::string, uint32_t>;
  // Values are padded to an even length: "STUDY" has five letters and takes a blank to reach 6,
  // and "1.2.345" has seven characters and takes a NUL to reach 8. Fields that are not set still
  // appear with length 0, which in a C-FIND asks the peer to return them. The modality goes out
  // under (0008,0061) at this level, and the patient's age and weight are not among the keys.
  const std::vector<E> expected = {
      {"(0008,0020)", "DA", 0}, {"(0008,0030)", "TM", 0}, {"(0008,0050)", "SH", 0},
      {"(0008,0052)", "CS", 6}, {"(0008,0061)", "CS", 0}, {"(0008,0080)", "LO", 0},
      {"(0008,0090)", "PN", 0}, {"(0008,1030)", "LO", 0}, {"(0010,0010)", "PN", 0},
      {"(0010,0020)", "LO", 0}, {"(0010,0030)", "DA", 0}, {"(0010,0040)", "CS", 0},
      {"(0010,4000)", "LT", 0}, {"(0020,000D)", "UI", 8}};
  EXPECT_EQ(Elements(identifier), expected);
  EXPECT_EQ(identifier.At(3).data, (std::vector<uint8_t>{'S', 'T', 'U', 'D', 'Y', ' '}));
  EXPECT_EQ(identifier.At(13).data.back(), 0);  // a UID is padded with NUL
}

TEST(RecordsTest, SeriesAndImageIdentifiersCarryTheirKeys) {
  SeriesInfo series;
  series.SeriesInstanceUID = "1.2.3";
  series.Modality = "C*";  // wildcards reach the peer unchanged
  DcmObj seriesIdentifier;
  series.BuildIdentifier(seriesIdentifier);
  ASSERT_EQ(seriesIdentifier.Count(), 13u);
  EXPECT_EQ(seriesIdentifier.GetString(0x0008, 0x0052), "SERIES");
  EXPECT_EQ(seriesIdentifier.GetString(0x0008, 0x0060), "C*");
  // The series number is the last of the 13 keys, which also shows that the order by tag holds to
  // the end.
  EXPECT_EQ(seriesIdentifier.Key(12), "(0020,0011)");
  EXPECT_EQ(seriesIdentifier.At(4).vr, "LO");  // Institution Name

  ImageInfo image;
  image.StudyInstanceUID = "1.2";
  DcmObj imageIdentifier;
  image.BuildIdentifier(imageIdentifier);
  ASSERT_EQ(imageIdentifier.Count(), 13u);
  EXPECT_EQ(imageIdentifier.GetString(0x0008, 0x0052), "IMAGE");
  // Rows and Columns are 0 in a new record and must go out empty. Two bytes holding 0 would ask
  // the peer for images with no rows instead of asking for the value.
  for (size_t i : {11u, 12u}) {
    EXPECT_EQ(imageIdentifier.At(i).vr, "US");
    EXPECT_EQ(imageIdentifier.At(i).length, 0u);
  }
  EXPECT_EQ(imageIdentifier.Key(12), "(0028,0011)");
}

}  // namespace
}  // namespace vrk

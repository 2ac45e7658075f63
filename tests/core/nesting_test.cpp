/*
 * Checks how a walk over a flat DICOM element list works out sequence, item and pixel data levels,
 * above all when delimiters are missing. Lists spelled as words become a DcmObj, and the steps of
 * NestedElements, a Nesting fed the same tags and LevelEnd are compared with hand-written answers.
 * Encoded bytes then go through Read, Save or ReadDataSet, and saved files are walked again with
 * the same tools. A Nesting carries its state from one Step to the next, so elements must be fed
 * in list order.
 */
#include "core/nesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "core/buf_data.h"
#include "core/dcm_obj.h"
#include "platform/process.h"
#include "support/dicom_bytes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::Bytes;
using test::Cat;

// A flat list written as words: "SQ(" a sequence of undefined length, "I(" an item of
// undefined length, "i" an item of defined length, ")I" an item delimiter, ")S" a
// sequence delimiter, "PX(" encapsulated pixel data, "f" a fragment, "E" an element.
DcmObj ListOf(const std::string& words) {
  DcmObj ds;
  std::istringstream in(words);
  const uint8_t value[2] = {'A', 'B'};
  for (std::string w; in >> w;) {
    if (w == "SQ(") ds.Append(DcmTag(0x0008, 0x1140, kUndefinedLength, nullptr, "SQ"));
    if (w == "I(") ds.Append(DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, "DL"));
    // A defined-length item and a fragment are encoded alike. What makes one a fragment is the PX(
    // still open before it, so the walk must tell them apart by its state, not by the tag.
    if (w == "i" || w == "f") ds.Append(DcmTag(0xFFFE, 0xE000, 2, value, "DL"));
    if (w == ")I") ds.Append(DcmTag(0xFFFE, 0xE00D, 0, nullptr, "DL"));
    if (w == ")S") ds.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
    if (w == "PX(") ds.Append(DcmTag(0x7FE0, 0x0010, kUndefinedLength, nullptr, "OB"));
    if (w == "E") ds.Append(DcmTag(0x0010, 0x0010, 2, value, "PN"));
  }
  return ds;
}

// The three strings hold one entry for each word of the list. A delimiter is given the depth at
// which it is met, before it closes anything: in SQ( I( E )S E the )S stands at 2, closes the item
// without its own delimiter (unended 1) and then the sequence, so the last E is back at 0.
struct WalkCase {
  const char* name;
  const char* list;
  const char* depths;     // of each element
  const char* fragments;  // "f" for a fragment, "." otherwise
  const char* unended;    // levels each element closed without their delimiters
  size_t openAtEnd;
};

TEST(Nesting, DepthOfEveryElement) {
  const WalkCase cases[] = {
      {"sequence with an item", "SQ( I( E )I )S E", "0 1 2 2 1 0", "......", "000000", 0},
      {"defined-length item", "SQ( i E )S E", "0 1 1 1 0", ".....", "00000", 0},
      {"encapsulated pixel data", "E PX( f f )S", "0 0 1 1 1", "..ff.", "00000", 0},
      {"icon with encapsulated pixels", "SQ( I( PX( f )S )I )S E", "0 1 2 3 3 2 1 0", "...f....",
       "00000000", 0},
      {"stray delimiters", ")I )S E", "0 0 0", "...", "000", 0},
      {"item delimiter missing", "SQ( I( E )S E", "0 1 2 2 0", ".....", "00010", 0},
      {"inner sequence delimiter missing", "SQ( I( SQ( I( E )I )I )S E", "0 1 2 3 4 4 3 1 0",
       ".........", "000000100", 0},
      {"pixel data delimiter missing", "SQ( I( PX( f )I )S", "0 1 2 3 3 1", "...f..", "000010", 0},
      {"ends inside an item", "E SQ( I( E", "0 0 1 2", "....", "0000", 2},
      {"undefined item among fragments", "PX( I( f )S E", "0 1 1 1 0", ".ff..", "00000", 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    DcmObj ds = ListOf(c.list);
    std::string depths, fragments, unended;
    // Fed the same tags, to show what is still open after the last element.
    Nesting after;
    for (const auto& e : NestedElements(ds)) {
      depths += (depths.empty() ? "" : " ") + std::to_string(e.step.depth);
      fragments += e.step.fragment ? 'f' : '.';
      unended += static_cast<char>('0' + e.step.unended);
      after.Step(*e.tag);
    }
    EXPECT_EQ(depths, c.depths);
    EXPECT_EQ(fragments, c.fragments);
    EXPECT_EQ(unended, c.unended);
    EXPECT_EQ(after.Depth(), c.openAtEnd);
    EXPECT_FALSE(after.TooDeep());
  }
}

TEST(Nesting, UnendedLevelsAreNamedInnermostFirst) {
  Nesting nesting;
  DcmObj ds = ListOf("SQ( I( SQ( I( PX( f");
  for (const auto& e : NestedElements(ds)) nesting.Step(*e.tag);
  nesting.Step(DcmTag(0xFFFE, 0xE00D, 0, nullptr, "DL"));  // ends the inner item
  // The item delimiter passes over the open pixel data to reach its item, so the pixel data is
  // reported and the item is not.
  EXPECT_EQ(nesting.Unended(), std::vector<NestingLevel>{NestingLevel::Encapsulated});
  nesting.Step(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));  // ends the inner sequence
  // Unended() speaks of the latest step alone: this delimiter found its own sequence innermost, so
  // the earlier report is gone.
  EXPECT_TRUE(nesting.Unended().empty());
  nesting.Step(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));  // ends the outer sequence
  EXPECT_EQ(nesting.Unended(), std::vector<NestingLevel>{NestingLevel::Item});
  EXPECT_TRUE(nesting.Open().empty());
  // The Nesting can be used again because nothing is open. Here )S ends the pixel data properly
  // and leaves four levels, listed outermost first.
  DcmObj deep = ListOf("SQ( I( SQ( I( PX( f )S");
  for (const auto& e : NestedElements(deep)) nesting.Step(*e.tag);
  EXPECT_EQ(nesting.Open(), (std::vector<NestingLevel>{NestingLevel::Sequence, NestingLevel::Item,
                                                       NestingLevel::Sequence, NestingLevel::Item}));
  nesting.Step(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
  EXPECT_EQ(nesting.Unended(), (std::vector<NestingLevel>{NestingLevel::Item}));
  nesting.Step(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
  EXPECT_EQ(nesting.Unended(), (std::vector<NestingLevel>{NestingLevel::Item}));
  EXPECT_TRUE(nesting.Open().empty());
}

TEST(Nesting, DepthCapIsSixtyFourLevels) {
  for (size_t levels : {kMaxNestingDepth, kMaxNestingDepth + 1}) {
    Nesting nesting;
    for (size_t i = 0; i < levels; ++i) nesting.Step(0x0008, 0x1140, "SQ", kUndefinedLength);
    EXPECT_EQ(nesting.TooDeep(), levels > kMaxNestingDepth) << levels;
    // Unwinding brings the depth back to 0, yet TooDeep() must stay set, so that a caller asking
    // after the walk still learns that the cap was passed.
    for (size_t i = 0; i < levels; ++i) nesting.Step(0xFFFE, 0xE0DD, "", 0);
    EXPECT_EQ(nesting.Depth(), 0u);
    EXPECT_EQ(nesting.TooDeep(), levels > kMaxNestingDepth) << "the cap is remembered";
  }
}

TEST(Nesting, LevelEnd) {
  // end is the index of the last element belonging to the level opened at opener. With its own
  // delimiter that is the delimiter itself. An outer delimiter belongs to the outer level: in SQ(
  // I( E )S E the item ends at 2, on the E, and the sequence at 3.
  struct Case {
    const char* list;
    size_t opener, end;
    bool ended;
  };
  const Case cases[] = {
      {"SQ( I( E )I )S E", 0, 4, true},
      {"SQ( I( E )I )S E", 1, 3, true},
      {"SQ( I( E )I )S E", 2, 2, true},     // opens nothing
      {"SQ( I( E )S E", 1, 2, true},        // ended by the sequence's delimiter
      {"SQ( I( E )S E", 0, 3, true},
      {"E SQ( I( E", 1, 3, false},          // nothing ends it
      {"PX( f f )S E", 0, 3, true},
      {"SQ( I( PX( f )S )I )S E", 0, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " at " + std::to_string(c.opener));
    // Starts as the wrong answer, so a LevelEnd that left the flag unwritten would fail.
    bool ended = !c.ended;
    EXPECT_EQ(LevelEnd(ListOf(c.list), c.opener, &ended), c.end);
    EXPECT_EQ(ended, c.ended);
  }
}

// The lookups see the top level through every broken nesting the same way.
TEST(Nesting, LookupsStayAtTopLevelWhenADelimiterIsMissing) {
  // The nested E has the same tag as the element appended next, with the value AB. If the item
  // were taken as still open after )S, TOP would count as nested and the lookup would miss it.
  DcmObj ds = ListOf("SQ( I( E )S");
  ds.Append(DcmTag(0x0010, 0x0010, std::string_view("TOP"), "PN"));
  ASSERT_NE(ds.FindTag(0x0010, 0x0010), nullptr);
  EXPECT_EQ(ds.GetString(0x0010, 0x0010), "TOP");
  ds.SetTag(0x0010, 0x0020, "ID");
  EXPECT_EQ(ds.FindIndex(0x0010, 0x0020), ds.Count() - 1);
}

// --- files whose delimiters are missing --------------------------------------------

Bytes Sequence() { return test::ExplicitLong(0x0008, 0x1140, "SQ", {}, 0xFFFFFFFF); }
Bytes Element() { return test::ExplicitShort(0x0008, 0x1150, "UI", test::UIValue("1.2.840.10008.5.1.4.1.1.2")); }
Bytes Patient() { return test::ExplicitShort(0x0010, 0x0010, "PN", test::Text("DOE^JOHN")); }
Bytes Pixels() { return test::ExplicitLong(0x7FE0, 0x0010, "OB", {}, 0xFFFFFFFF); }
// Items carry no VR even in an explicit data set, just tag, 32-bit length and value, which is the
// implicit layout.
Bytes Fragment() { return test::Implicit(0xFFFE, 0xE000, {1, 2, 3, 4}); }

// dcmtk's reader as the judge of what we write: dcmconv fails on a sequence, item or
// pixel data left open. Empty when dcmtk is not installed.
std::string DcmtkVerdict(const std::string& path, const std::string& out) {
  const std::string dcmconv = platform::FindProgram("dcmconv").path;
  if (dcmconv.empty()) return "";
  auto result = platform::RunProcess({dcmconv, path, out}, std::chrono::seconds(30));
  // A run not finished within the 30 seconds counts as refused.
  return result.finished && result.exitStatus == 0 ? "accepted" : "refused";
}

TEST(Part10Save, ClosesEverySequenceAndItemTheFileLeftOpen) {
  struct Case {
    const char* name;
    Bytes body;
    bool warned;  // the file ends with levels open
    const char* transferSyntax = "1.2.840.10008.1.2.1";
  };
  const Case cases[] = {
      {"ends inside an item", Cat({Sequence(), test::ItemStart(), Element()}), true},
      {"ends after an item", Cat({Sequence(), test::ItemStart(), Element(), test::ItemEnd()}), true},
      {"ends inside a nested item",
       Cat({Sequence(), test::ItemStart(), Sequence(), test::ItemStart(), Element()}), true},
      {"ends inside encapsulated pixel data", Cat({Patient(), Pixels(), Fragment(), Fragment()}), true,
       "1.2.840.10008.1.2.4.50"},
      {"item delimiter missing before the sequence's",
       Cat({Sequence(), test::ItemStart(), Element(), test::SequenceEnd(), Patient()}), false},
      {"inner sequence delimiter missing before the item's",
       Cat({Sequence(), test::ItemStart(), Sequence(), test::ItemStart(), Element(), test::ItemEnd(),
            test::ItemEnd(), test::SequenceEnd(), Patient()}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::LogCapture log;
    const std::string in = dir.file("in.dcm"), saved = dir.file("saved.dcm");
    test::WriteFile(in, Cat({test::Part10Header(c.transferSyntax), c.body}));
    DcmObj ds;
    ASSERT_TRUE(ds.Read(in));
    // The warning is tied to the end of the data. A delimiter missing further up is made good by
    // the outer one that follows, so the last two cases must not log it.
    EXPECT_EQ(log.Contains("WARNING, BufData::ReadDataSet, the data set ends inside"), c.warned);
    const size_t read = ds.Count();
    ASSERT_TRUE(ds.Save(saved, "1.2.840.10008.5.1.4.1.1.7", "1.2.3.4"));
    EXPECT_EQ(ds.Count(), read) << "saving leaves the data set as it was";

    DcmObj again;
    ASSERT_TRUE(again.Read(saved));
    Nesting nesting;
    size_t unended = 0;
    // No step may close a level for want of a delimiter, and no level may be open after the last
    // element; together they show that each level in the saved file is delimited.
    for (const auto& e : NestedElements(again)) unended += e.step.unended;
    for (const auto& e : NestedElements(again)) nesting.Step(*e.tag);
    EXPECT_EQ(unended, 0u);
    EXPECT_EQ(nesting.Depth(), 0u);
    // every element read stands in the saved file, in order, delimiters aside
    auto content = [](const DcmObj& d) {
      // Delimiters are left out because saving adds the missing ones, so the two lists would
      // differ in length.
      std::vector<std::string> keys;
      for (size_t i = 0; i < d.Count(); ++i)
        if (!d.At(i).Is(0xFFFE, 0xE00D) && !d.At(i).Is(0xFFFE, 0xE0DD)) keys.push_back(d.Key(i));
      return keys;
    };
    EXPECT_EQ(content(again), content(ds));
    std::string verdict = DcmtkVerdict(saved, dir.file("dcmtk.dcm"));
    if (!verdict.empty()) {
      EXPECT_EQ(verdict, "accepted");
    }
  }
}

// Each sequence and each item of undefined length is a level: 32 sequences, each in
// the item of the one before, are 64 levels and read; one more is refused.
TEST(Part10Read, NestingDeeperThanTheCapFailsTheRead) {
  for (size_t sequences : {kMaxNestingDepth / 2, kMaxNestingDepth / 2 + 1}) {
    Bytes body;
    for (size_t i = 0; i < sequences; ++i) body = Cat({body, Sequence(), test::ItemStart()});
    test::LogCapture log;
    BufData buffer(false);
    // Bare data set bytes without a meta group, so the encoding is set by hand below. Nothing
    // closes the levels: within the cap, a data set that ends with them open still reads.
    buffer.ms.bytes = body;
    DcmObj ds;
    ds.explicitVR = true;
    bool withinCap = 2 * sequences <= kMaxNestingDepth;
    EXPECT_EQ(buffer.ReadDataSet(ds), withinCap) << sequences;
    EXPECT_EQ(log.Contains("opens a level beyond 64 nested sequences"), !withinCap) << sequences;
  }
}

// A defined-length value is one level more: read while the set it yields lies within
// the limit, refused (with nothing read) beyond it.
TEST(ParseNestedSet, ReadsWithinTheLimitAndRefusesBeyondIt) {
  DcmObj inner;
  inner.explicitVR = true;
  inner.SetTag(0x0010, 0x0010, "DOE^JOHN");
  DcmTag item(0xFFFE, 0xE000, 0, nullptr, "DL");
  DcmObj::EncodeItem(item, 0xFFFE, 0xE000, inner);
  // With 63 levels around it the nested set is the 64th and is read; with 64 it would be the 65th
  // and is refused.
  for (size_t outer : {size_t{0}, kMaxNestingDepth - 1, kMaxNestingDepth}) {
    DcmObj nested;
    const bool within = outer < kMaxNestingDepth;
    EXPECT_EQ(ParseNestedSet(item, true, outer, nested), within) << outer;
    EXPECT_EQ(nested.Count(), within ? 1u : 0u) << outer;
  }
}

}  // namespace
}  // namespace vrk

/*
 * Exercises small text functions and a file check, mostly with tables of input and expected
 * result. The rows concentrate on empty, short and out-of-range input, since these functions
 * answer with text and not with an error. DisplayDateFor gets its country as an argument, whereas
 * DisplayDate finds it through the locale environment, which scoped objects change for one block
 * at a time. IsDICOMFile needs real files, so its fixture writes them to a temporary folder.
 */
#include "core/text_helpers.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <vector>

#include "support/scoped_locale_env.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

TEST(ReplaceAllTest, ReplacesLeftToRightAndNeverInsideInsertedText) {
  struct Case {
    std::string text, search, replacement, expected;
  };
  // The search goes on behind the inserted text. "aaa" with "aa" replaced by "b" gives "ba", as a
  // single "a" is left over; "abab" with "ab" replaced by "abab" ends after two replacements,
  // where rescanning the inserted text would never end. An empty search string changes nothing.
  for (const Case& c : std::vector<Case>{
           {"aaa", "aa", "b", "ba"},
           {"abab", "ab", "abab", "abababab"},
           {"xx", "x", "xx", "xxxx"},
           {"aXbXc", "X", "", "abc"},
           {"O'Brien;", "'", "''", "O''Brien;"},
           {"abc", "", "x", "abc"},
           {"abc", "x", "y", "abc"},
           {"", "a", "b", ""},
           {"abc", "abc", "", ""},
           {"ABC", "b", "x", "ABC"},
           {std::string("a\0b", 3), std::string("\0", 1), "-", "a-b"},
       }) {
    EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected)
        << c.text << " / " << c.search << " / " << c.replacement;
  }
}

TEST(ReplaceAllTest, TurnsAWildcardPatternIntoALikePattern) {
  // In a LIKE pattern % stands for any run of characters and _ for a single one. The order of the
  // two calls does not matter, because neither inserts what the other looks for.
  EXPECT_EQ(ReplaceAll(ReplaceAll("SMITH*J?HN*", "*", "%"), "?", "_"), "SMITH%J_HN%");
}

TEST(GetTokenTest, TakesTheNthFieldAndTheLastRunsToTheEnd) {
  struct Case {
    int32_t n;
    std::string delimiter, text, expected;
  };
  // Fields count from 1, and a number below 1 or behind the last field gives an empty string.
  // Empty fields count too, so "y" is the third field of "x;;y". An empty delimiter does not
  // split, and a longer one must match whole: "a:b::c" has the two fields "a:b" and "c" for "::".
  for (const Case& c : std::vector<Case>{
           {1, ";", "a;b;c", "a"},
           {2, ";", "a;b;c", "b"},
           {3, ";", "a;b;c", "c"},
           {4, ";", "a;b;c", ""},
           {3, ";", "a;b;", ""},
           {2, ";", "x;;y", ""},
           {3, ";", "x;;y", "y"},
           {0, ";", "a;b", ""},
           {-1, ";", "a;b", ""},
           {INT32_MAX, ";", "a;b", ""},
           {1, "", "abc", "abc"},
           {2, "", "abc", ""},
           {2, "::", "a::b::c", "b"},
           {3, "::", "a::b::c", "c"},
           {2, "::", "a:b::c", "c"},
           {1, ";", "", ""},
           {1, ";", ";", ""},
           {1, ";", "no delimiter", "no delimiter"},
           {2, "X", "axbXc", "c"},
       }) {
    EXPECT_EQ(GetToken(c.n, c.delimiter, c.text), c.expected)
        << c.n << " / " << c.delimiter << " / " << c.text;
  }
}

TEST(DisplayDateTest, OrderFollowsTheCountry) {
  struct Case {
    std::string date, country, expected;
  };
  // Month first needs exactly "United States"; another case or language gives day first. The date
  // is cut by position, four digits for the year and two each for month and day, so "202401" has
  // an empty day and shows as "/01/2024". Text behind the eighth character is dropped, which
  // reduces a range to its first date.
  for (const Case& c : std::vector<Case>{
           {"20240131", "United States", "01/31/2024"},
           {"20240131", "Germany", "31/01/2024"},
           {"20240131", "", "31/01/2024"},
           {"20240131", "united states", "31/01/2024"},
           {"20240131", "Estados Unidos", "31/01/2024"},
           {"20240131-20240229", "United States", "01/31/2024"},
           {"2024", "United States", "//2024"},
           {"2024", "Spain", "//2024"},
           {"202401", "Spain", "/01/2024"},
           {"2", "Spain", "//2"},
           {"", "United States", ""},
       }) {
    EXPECT_EQ(DisplayDateFor(c.date, c.country), c.expected) << c.date << " / " << c.country;
  }
}

TEST(DisplayDateTest, ReadsTheCountryFromTheLocale) {
  {
    const test::ScopedLocaleEnv env(nullptr, "en_US.UTF-8", nullptr);
    EXPECT_EQ(DisplayDate("20240131"), "01/31/2024");
    EXPECT_EQ(DisplayDate(""), "");
  }
  {
    // The first argument takes precedence: the German locale decides although the other two name
    // the United States.
    const test::ScopedLocaleEnv env("de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8");
    EXPECT_EQ(DisplayDate("20240131"), "31/01/2024");
  }
  {
    // Without a locale no country is known, and the day comes first.
    const test::ScopedLocaleEnv env(nullptr, nullptr, nullptr);
    EXPECT_EQ(DisplayDate("20240131"), "31/01/2024");
  }
}

TEST(DisplayTimeTest, KeepsHoursAndMinutes) {
  struct Case {
    std::string time, expected;
  };
  // The time is cut by position and not validated: two characters, a colon, then up to two more.
  // "093" therefore gives "09:3" and "9" gives "9:", while empty input gets no colon.
  for (const Case& c : std::vector<Case>{
           {"0930", "09:30"},
           {"093000", "09:30"},
           {"093000.123456", "09:30"},
           {"235959", "23:59"},
           {"093", "09:3"},
           {"09", "09:"},
           {"9", "9:"},
           {"", ""},
       }) {
    EXPECT_EQ(DisplayTime(c.time), c.expected) << c.time;
  }
}

class IsDICOMFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = temp_.file(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller opens the path. Binary mode keeps the bytes unchanged.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  test::TempDir temp_;
};

TEST_F(IsDICOMFileTest, LooksForThePrefixAfterThePreamble) {
  // The prefix must lie at bytes 128 to 131, which makes 132 bytes the shortest file that passes.
  // With 127 zeros it starts one byte too early.
  const std::string preamble(128, '\0');
  struct Case {
    std::string content;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{
           {preamble + "DICM", true},                              // exactly 132 bytes
           {preamble + "DICM" + std::string(200, '\x7F'), true},  // a broken meta group passes
           {preamble + "DIC", false},                              // 131 bytes
           {preamble + "DICX", false},
           {preamble + "dicm", false},
           {std::string(127, '\0') + "DICM", false},
           {"DICM" + preamble, false},  // a data set without preamble
           {"", false},
       }) {
    // The cases share one file name; opening it for writing truncates it, so nothing of a longer
    // earlier content remains.
    EXPECT_EQ(IsDICOMFile(Write("f", c.content)), c.expected) << c.content.size() << " bytes";
  }
}

TEST_F(IsDICOMFileTest, AnswersFalseForWhatIsNoReadableFile) {
  EXPECT_FALSE(IsDICOMFile(temp_.file("missing")));
  EXPECT_FALSE(IsDICOMFile(temp_.folder()));
  EXPECT_FALSE(IsDICOMFile(""));
  const std::string fifo = temp_.file("fifo");
  // An ordinary open for reading waits until a FIFO gets a writer. None ever comes here, so such
  // an open would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(IsDICOMFile(fifo)) << "a FIFO without a writer neither blocks nor passes";
}

}  // namespace
}  // namespace vrk

namespace vrk {
namespace {

TEST(TrimTest, RemovesBlanksAndControlsAtBothEndsOnly) {
  EXPECT_EQ(Trim(std::string_view("  a b\t\r\n", 8)), "a b");
  // The explicit length is needed: a view made from the bare literal would end at the first NUL
  // and be empty.
  EXPECT_EQ(Trim(std::string_view("\0x\0", 3)), "x");
  EXPECT_EQ(Trim("\xA0z\xA0"), "\xA0z\xA0");  // bytes above 127 are text
  EXPECT_EQ(Trim(" \x01 "), "");
}

}  // namespace
}  // namespace vrk

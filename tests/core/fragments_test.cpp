/*
 * Checks how the fragments of encapsulated pixel data are divided among frames, and which leading
 * bytes count as the start of a frame. Fragment lists are built with offsets as they would lie in
 * a file, so that offset tables can be matched against them.
 */
#include "core/fragments.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

// Each fragment is preceded by an 8-byte item header, so lengths 10, 20 and 30 give offsets 0, 18
// and 46. The flag puts the JPEG start marker FF D8 in head.
std::vector<Fragment> Fragments(std::initializer_list<std::pair<uint32_t, bool>> specs) {
  std::vector<Fragment> out;
  uint64_t offset = 0;
  for (auto [length, starts] : specs) {
    Fragment f;
    f.offset = offset;
    f.length = length;
    if (starts) {
      f.head[0] = 0xFF;
      f.head[1] = 0xD8;
    }
    out.push_back(f);
    offset += 8 + length;
  }
  return out;
}

using Groups = std::vector<std::vector<size_t>>;
constexpr const char* kJpeg = "1.2.840.10008.1.2.4.70";

TEST(Fragments, GroupingRules) {
  auto three = Fragments({{10, true}, {20, false}, {30, true}});
  EXPECT_EQ(GroupFragments(three, {}, 1, kJpeg), (Groups{{0, 1, 2}}));
  // As many fragments as frames means one each, even though the second has no start marker.
  EXPECT_EQ(GroupFragments(three, {}, 3, kJpeg), (Groups{{0}, {1}, {2}}));
  // Offset 46 is where the third fragment begins, so the second frame starts there; 18 below
  // selects the second fragment instead.
  EXPECT_EQ(GroupFragments(three, {0, 46}, 2, kJpeg), (Groups{{0, 1}, {2}}));
  EXPECT_EQ(GroupFragments(three, {0, 18}, 2, kJpeg), (Groups{{0}, {1, 2}}));
  // without a table: by the start markers
  EXPECT_EQ(GroupFragments(three, {}, 2, kJpeg), (Groups{{0, 1}, {2}}));
  // a table that names no fragment start is not trusted
  EXPECT_EQ(GroupFragments(three, {0, 20}, 2, kJpeg), (Groups{{0, 1}, {2}}));
  // frames that cannot be told apart come back empty
  EXPECT_EQ(GroupFragments(three, {}, 4, "1.2.840.10008.1.2.5"), (Groups{{}, {}, {}, {}}));
  // No fragments give no groups at all, unlike the four empty groups above.
  EXPECT_TRUE(GroupFragments({}, {}, 2, kJpeg).empty());
}

TEST(Fragments, StartMarkers) {
  const uint8_t soi[] = {0xFF, 0xD8, 0xFF, 0xE0}, soc[] = {0xFF, 0x4F, 0xFF, 0x51},
                jp2[] = {0, 0, 0, 0x0C};
  EXPECT_TRUE(StartsFrame(soi, 4, kJpeg));
  EXPECT_FALSE(StartsFrame(soc, 4, kJpeg));
  EXPECT_TRUE(StartsFrame(soc, 4, "1.2.840.10008.1.2.4.90"));
  EXPECT_TRUE(StartsFrame(jp2, 4, "1.2.840.10008.1.2.4.91"));
  // The marker is two bytes long, so a length of 1 cannot match whatever the array holds.
  EXPECT_FALSE(StartsFrame(soi, 1, kJpeg));
}

}  // namespace
}  // namespace vrk

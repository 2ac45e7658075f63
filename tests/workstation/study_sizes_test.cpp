// The sizes of local studies that the main window adds up for the ticked rows: measured
// from the study's folders, remembered until forgotten.
#include "workstation/study_sizes.h"

#include <gtest/gtest.h>

#include "local_archive_fixture.h"

namespace vrk {
namespace {

using test::LocalArchiveTest;

class StudySizesTest : public LocalArchiveTest {
 protected:
  // Images of 32 x 32 pixels: each file holds more than 2,000 bytes, which the sizes
  // count in units of 1,000 bytes per file.
  void StoreLarger(const std::vector<test::ObjectSpec>& specs) {
    std::vector<DcmObj> objects;
    for (const auto& spec : specs) objects.push_back(test::MakeImage(spec, 32, 32));
    for (int status : Send(objects)) ASSERT_EQ(status, 0);
  }
};

TEST_F(StudySizesTest, ASizeIsRememberedUntilForgotten) {
  StoreLarger(SeriesOf(1, 1, 2));
  const std::string study = Object(1, 1, 1).study;
  StudySizes sizes;
  const uint32_t first = sizes.Of(study);
  EXPECT_GT(first, 0u);
  EXPECT_EQ(first, StudySizes::Measure(study));

  StoreLarger(SeriesOf(1, 2, 2));
  EXPECT_EQ(sizes.Of(study), first);
  EXPECT_GT(StudySizes::Measure(study), first);
  sizes.Forget();
  EXPECT_EQ(sizes.Of(study), StudySizes::Measure(study));
}

TEST_F(StudySizesTest, AStudyNotInTheIndexHasNoSize) {
  EXPECT_EQ(StudySizes::Measure(""), 0u);
  EXPECT_EQ(StudySizes::Measure("9.9.9"), 0u);
}

}  // namespace
}  // namespace vrk

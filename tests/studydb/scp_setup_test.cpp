/*
 * Checks the default server settings and that a reader on another thread gets a consistent copy
 * while they are being replaced. The settings and the program folder are shared by the whole
 * process, so each test puts them back.
 */
#include "core/scp_setup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/program_folder.h"

namespace vrk {
namespace {

class ScpSetupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The folder is reset first because the default Imagebox path is built from it.
    platform::SetProgramFolder("");
    SetScpSetup(DefaultScpSetup());
  }
};

TEST_F(ScpSetupTest, DefaultsSitInTheProgramFolder) {
  platform::SetProgramFolder("/srv/vrk");
  const ScpSetup setup = DefaultScpSetup();
  EXPECT_EQ(setup.Imagebox, "/srv/vrk/imagebox");
  EXPECT_EQ(setup.deleteolder, 0);
  EXPECT_EQ(setup.AcceptEmptyPatientName, 1);
  EXPECT_EQ(setup.AcceptEmptyPatientID, 1);
}

TEST_F(ScpSetupTest, ReadersGetWholeCopiesWhileItChanges) {
  ScpSetup first;
  // The long strings do not fit inside a std::string object, so copying them takes real work. A
  // mix of two settings would show as a wrong path or as a path with the other deleteolder.
  first.Imagebox = "/data/" + std::string(300, 'a');
  first.deleteolder = 1;
  ScpSetup second;
  second.Imagebox = "/data/" + std::string(300, 'b');
  second.deleteolder = 2;
  SetScpSetup(first);
  std::atomic<bool> torn{false};
  std::thread reader([&] {
    for (int i = 0; i < 20000; ++i) {
      const ScpSetup seen = CurrentScpSetup();
      const bool whole = (seen.Imagebox == first.Imagebox && seen.deleteolder == 1) ||
                         (seen.Imagebox == second.Imagebox && seen.deleteolder == 2);
      if (!whole) torn = true;
    }
  });
  for (int i = 0; i < 20000; ++i) SetScpSetup(i % 2 ? first : second);
  reader.join();
  EXPECT_FALSE(torn);
}

}  // namespace
}  // namespace vrk

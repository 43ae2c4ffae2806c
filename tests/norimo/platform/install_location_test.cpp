/*
 * Checks how the program finds its own executable and derives the folder of the installed user
 * interface from it. Paths are mapped from <prefix>/bin to <prefix>/share, and a real tree in a
 * temporary folder shows when that result counts as packaged.
 */
#include "norimo/platform/install_location.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;

TEST(InstallLocation, RunningExecutableIsThisTestProgram) {
  auto exe = running_executable();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(exe->is_absolute());
  // Tied to the name of the test binary: renaming the build target breaks this.
  EXPECT_EQ(exe->filename(), "install_location_test");
  EXPECT_TRUE(fs::is_regular_file(*exe));
}

TEST(InstallLocation, InstalledFrontendDistLiesUnderSharePrefix) {
  EXPECT_EQ(installed_frontend_dist("/opt/x/bin/norimo-app"),
            fs::path("/opt/x/share/norimo/frontend/dist"));
  EXPECT_EQ(installed_frontend_dist("/usr/bin/norimo-web"),
            fs::path("/usr/share/norimo/frontend/dist"));
}

TEST(InstallLocation, PackagedOnlyWhenTheInstalledUiDirectoryExists) {
  testing::TempDir prefix;
  fs::create_directories(prefix / "bin");
  const fs::path exe = prefix / "bin/norimo-app";
  std::ofstream(exe) << "";

  EXPECT_FALSE(packaged_frontend_dist(exe).has_value()) << "no share/ yet";
  // An unknown executable means not packaged, not an error.
  EXPECT_FALSE(packaged_frontend_dist(std::nullopt).has_value());

  // A plain file where the directory belongs does not count.
  fs::create_directories(prefix / "share/norimo/frontend");
  std::ofstream(prefix / "share/norimo/frontend/dist") << "";
  EXPECT_FALSE(packaged_frontend_dist(exe).has_value());

  // The plain file must go first, as no directory can be created under a name already taken.
  fs::remove(prefix / "share/norimo/frontend/dist");
  fs::create_directories(prefix / "share/norimo/frontend/dist");
  auto dist = packaged_frontend_dist(exe);
  ASSERT_TRUE(dist.has_value());
  // Paths compare element by element, so a leftover `bin/..` in the answer would fail here.
  EXPECT_EQ(*dist, (prefix.path() / "share/norimo/frontend/dist").lexically_normal());
}

TEST(InstallLocation, TestProgramInTheBuildTreeIsNotPackaged) {
  EXPECT_FALSE(running_packaged());
}

}  // namespace
}  // namespace norimo

#include "engine/vpn/temp_config.h"

#include <gtest/gtest.h>

#include "os/text_encoding.h"
#include "tests/support/test_machine.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class TempConfigTest : public test::MachineTest {};

TEST_F(TempConfigTest, WrittenExactlyUnderNonAsciiFolders) {
  for (const char* name :
       {"caf\xC3\xA9", "\xD0\x92\xD1\x80\xD0\xB5\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5"}) {
    SCOPED_TRACE(name);
    const fs::path temp_root = root_ / os::PathFromUtf8(name);
    fs::path written;
    ASSERT_TRUE(WriteTempConfigFile(temp_root, "{\"a\":\n1}", 1700000000123, &written));
    EXPECT_EQ(written, temp_root / "mirelo_vpn" / "vpn_config_1700000000123.json");
    EXPECT_EQ(test::ReadFileBytes(written), "{\"a\":\n1}");
  }
}

TEST_F(TempConfigTest, TakenNameMovesToTheNextMillisecond) {
  fs::path first, second;
  ASSERT_TRUE(WriteTempConfigFile(root_, "one", 5, &first));
  ASSERT_TRUE(WriteTempConfigFile(root_, "two", 5, &second));
  EXPECT_EQ(second.filename(), "vpn_config_6.json");
  EXPECT_EQ(test::ReadFileBytes(first), "one");
  EXPECT_EQ(test::ReadFileBytes(second), "two");
}

#ifndef _WIN32
// What another local user can leave in a shared temporary folder before we write credentials there.
TEST_F(TempConfigTest, PlantedFolderOrLinkIsRefused) {
  const fs::path victim_dir = root_ / "victim";
  fs::create_directories(victim_dir);
  const fs::path victim = victim_dir / "shadow";
  test::WriteFileBytes(victim, "root-owned");
  fs::path written;

  // The folder is a link to somewhere else.
  const fs::path linked_root = root_ / "linked";
  fs::create_directories(linked_root);
  fs::create_directory_symlink(victim_dir, linked_root / "mirelo_vpn");
  EXPECT_FALSE(WriteTempConfigFile(linked_root, "secret", 1, &written));
  EXPECT_EQ(std::distance(fs::directory_iterator(victim_dir), fs::directory_iterator()), 1);

  // The folder is ours, but a link waits at the file's name: never followed, never truncated.
  const fs::path own_root = root_ / "own";
  fs::create_directories(own_root / "mirelo_vpn");
  fs::permissions(own_root / "mirelo_vpn", fs::perms::all);
  fs::create_symlink(victim, own_root / "mirelo_vpn" / "vpn_config_1.json");
  ASSERT_TRUE(WriteTempConfigFile(own_root, "secret", 1, &written));
  EXPECT_EQ(written.filename(), "vpn_config_2.json");
  EXPECT_EQ(test::ReadFileBytes(victim), "root-owned");
  struct stat st {};
  ASSERT_EQ(::stat((own_root / "mirelo_vpn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // closed to others from now on
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The folder belongs to someone else (only root can make one here).
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder owned by another user";
  const fs::path foreign_root = root_ / "foreign";
  fs::create_directories(foreign_root / "mirelo_vpn");
  ASSERT_EQ(::chown((foreign_root / "mirelo_vpn").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(WriteTempConfigFile(foreign_root, "secret", 1, &written));
  EXPECT_FALSE(fs::exists(foreign_root / "mirelo_vpn" / "vpn_config_1.json"));
}
#endif

}  // namespace
}  // namespace tavrel

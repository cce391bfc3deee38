/*
 * Tests of two file helpers used for journals. They check that a file's whole content is replaced
 * with no temporary file left behind, and that creating a folder limited to administrators
 * succeeds repeatedly but fails on a plain file or a missing parent.
 */
#include <gtest/gtest.h>

#include "os/files.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public test::MachineTest {};

TEST_F(ReplaceFileTest, WholeContentIsReplacedAndNoTemporaryFileStays) {
  const fs::path path = root_ / "a.journal";
  // The contents shrink and end empty, so no bytes from a longer earlier write may remain.
  for (const std::string content : {"first\n", "second, longer\n", "x\n", ""}) {
    ASSERT_TRUE(os::ReplaceFileContents(path, content));
    EXPECT_EQ(test::ReadFileBytes(path), content);
  }
  EXPECT_FALSE(fs::exists(root_ / "a.journal.tmp"));
  // Replacement fails when the parent folder does not exist; it does not create it.
  EXPECT_FALSE(os::ReplaceFileContents(root_ / "missing" / "b.journal", "x"));
}

TEST_F(ReplaceFileTest, AdminOnlyFolderIsMadeOnceAndAFileIsNoFolder) {
  const fs::path dir = root_ / "recovery";
  EXPECT_TRUE(os::CreateAdminOnlyDirectory(dir));
  // A second call on the existing folder still succeeds.
  EXPECT_TRUE(os::CreateAdminOnlyDirectory(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  test::WriteFileBytes(root_ / "plain", "x");
  EXPECT_FALSE(os::CreateAdminOnlyDirectory(root_ / "plain"));
  EXPECT_FALSE(os::CreateAdminOnlyDirectory(root_ / "missing" / "recovery"));
}

}  // namespace
}  // namespace tavrel

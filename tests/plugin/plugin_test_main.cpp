// An elevation prompt the tests approve starts this program again with "--elevated": that copy runs
// no tests and ends at once.
#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--elevated") == 0) return 0;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

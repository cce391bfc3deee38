#include <gtest/gtest.h>

#include "engine/proxy/proxy_mode_session.h"
#include "os/paths.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class CoreVersion : public test::MachineTest {
 protected:
  std::string Query() {
    testing::internal::CaptureStderr();
    ProxyModeSession session;
    const std::string version = session.QueryCoreVersion();
    testing::internal::GetCapturedStderr();
    return version;
  }
};

// Before any proxy session, the banner's version number alone; the core is found from the
// current directory at construction.
TEST_F(CoreVersion, NumberFromTheBannerOfTheCoreFound) {
  EXPECT_EQ(Query(), "Unknown");
#ifdef _WIN32
  const char* helper = "tavrel_testhelper.exe";
#else
  const char* helper = "tavrel_testhelper";
#endif
  fs::copy_file(os::ModuleFilePath().parent_path() / helper, cwd_ / "xray.exe");
  EXPECT_EQ(Query(), "25.3.6");
}

}  // namespace
}  // namespace tavrel

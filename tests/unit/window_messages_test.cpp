/*
 * Tests the os window-message wrappers. RegisterWindowMessageName maps names to stable IDs.
 * MessageWindow::Create binds a handler that returns a value for the messages it handles and
 * nullopt for the rest. PostWindowMessage queues messages from any thread, and RunMessageLoop
 * dispatches them on its own thread until a quit message, returning the quit code. RootWindow
 * resolves a child window to its top-level window.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "os/window_messages.h"

namespace tavrel::os {
namespace {

TEST(WindowMessages, RegisteredNamesKeepTheirIds) {
  const uint32_t first = RegisterWindowMessageName("TAVREL_TEST_MESSAGE_A");
  const uint32_t second = RegisterWindowMessageName("TAVREL_TEST_MESSAGE_B");
  // Registered IDs fall within 0xC000 to 0xFFFF, distinct names get distinct IDs, and registering
  // the same name again returns the same ID.
  EXPECT_GE(first, 0xC000u);
  EXPECT_LE(first, 0xFFFFu);
  EXPECT_NE(first, second);
  EXPECT_EQ(RegisterWindowMessageName("TAVREL_TEST_MESSAGE_A"), first);
}

// Messages posted from another thread run on the window's own thread, in the order posted, and the
// quit message ends the loop only after them.
TEST(WindowMessages, PostedMessagesRunOnTheWindowsThreadBeforeTheQuit) {
  const uint32_t message = RegisterWindowMessageName("TAVREL_TEST_POSTED");
  const uint32_t quit_request = RegisterWindowMessageName("TAVREL_TEST_QUIT");
  std::vector<uintptr_t> seen;
  const std::thread::id loop_thread = std::this_thread::get_id();
  bool all_on_loop_thread = true;
  auto window = MessageWindow::Create("test", [&](WindowHandle, uint32_t m, uintptr_t wparam,
                                                  intptr_t lparam) -> std::optional<intptr_t> {
    // Every other message gets nullopt, so only the two test messages are handled by this handler.
    if (m != message && m != quit_request) return std::nullopt;
    all_on_loop_thread = all_on_loop_thread && std::this_thread::get_id() == loop_thread;
    if (m == quit_request) {
      // The lparam value, 7, becomes the exit code that RunMessageLoop returns.
      PostQuitMessage(static_cast<int>(lparam));
    } else {
      seen.push_back(wparam);
    }
    return 0;
  });
  ASSERT_NE(window, nullptr);
  const WindowHandle handle = window->handle();
  std::thread poster([&] {
    for (uintptr_t i = 1; i <= 50; ++i) EXPECT_TRUE(PostWindowMessage(handle, message, i, 0));
    EXPECT_TRUE(PostWindowMessage(handle, quit_request, 0, 7));
    EXPECT_TRUE(PostWindowMessage(handle, message, 51, 0));  // posted before the quit is taken: still runs
  });
  // All 52 posts finish before the loop starts, so every message is already queued in a fixed
  // order when dispatch begins.
  poster.join();
  EXPECT_EQ(RunMessageLoop(), 7);
  ASSERT_EQ(seen.size(), 51u);
  // seen must read 1 through 51 in order, which includes the message posted after the quit
  // request.
  for (uintptr_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);
  EXPECT_TRUE(all_on_loop_thread);

  window.reset();
  // Once the window is destroyed, posting to its old handle fails.
  EXPECT_FALSE(PostWindowMessage(handle, message, 1, 0));
}

// A child window has its own messages; its root is the top-level window that holds it.
TEST(WindowMessages, ChildWindowsKeepTheirOwnMessages) {
  const uint32_t message = RegisterWindowMessageName("TAVREL_TEST_CHILD");
  std::vector<WindowHandle> receivers;
  const auto record = [&](WindowHandle window, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m != message) return std::nullopt;
    receivers.push_back(window);
    // Quitting from the handler ends the loop after the first delivery, so a message that reached
    // the wrong window would show up as the wrong receiver.
    PostQuitMessage(0);
    return 0;
  };
  auto top = MessageWindow::Create("top", record);
  ASSERT_NE(top, nullptr);
  auto child = MessageWindow::Create("child", record, top->handle());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(RootWindow(child->handle()), top->handle());
  EXPECT_EQ(RootWindow(top->handle()), top->handle());

  ASSERT_TRUE(PostWindowMessage(child->handle(), message, 0, 0));
  EXPECT_EQ(RunMessageLoop(), 0);
  ASSERT_EQ(receivers.size(), 1u);
  // Both windows share one handler, so the window argument is the only thing that shows the child
  // received the message, not the top window.
  EXPECT_EQ(receivers[0], child->handle());
}

}  // namespace
}  // namespace tavrel::os

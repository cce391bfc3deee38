#pragma once

#include <flutter_windows.h>

namespace flutter {

// The view the engine renders into, and its native window.
class FlutterView {
 public:
  explicit FlutterView(FlutterDesktopViewRef view) : view_(view) {}
  virtual ~FlutterView() = default;
  FlutterView(FlutterView const&) = delete;
  FlutterView& operator=(FlutterView const&) = delete;

  HWND GetNativeWindow();

 private:
  FlutterDesktopViewRef view_;
};

}  // namespace flutter

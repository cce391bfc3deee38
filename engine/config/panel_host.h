#pragma once

namespace tavrel {

// The panel host kept outside the tunnel when the configuration's metadata names none.
inline constexpr char kBuiltInPanelHost[] = "panel.tavrel.app";

}  // namespace tavrel

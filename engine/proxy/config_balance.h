#pragma once

#include <string>

namespace tavrel {

// A cheap check before anything starts: braces and brackets outside strings nest and close, and no
// string is left open. An empty text passes.
bool IsConfigTextBalanced(const std::string& text);

}  // namespace tavrel

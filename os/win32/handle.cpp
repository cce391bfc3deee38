/*
 * Closes the wrapped Win32 handle with CloseHandle when Valid, taking it out through Release.
 */
#include "os/handle.h"

#include <windows.h>

namespace tavrel::os {

void Handle::Close() {
  if (Valid()) ::CloseHandle(reinterpret_cast<HANDLE>(Release()));
}

}  // namespace tavrel::os

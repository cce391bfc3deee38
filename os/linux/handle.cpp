/*
 * Closes a valid Handle's descriptor, taking it out of the Handle first.
 */
#include "os/handle.h"

#include <unistd.h>

namespace tavrel::os {

void Handle::Close() {
  if (Valid()) ::close(static_cast<int>(Release()));
}

}  // namespace tavrel::os

/*
 * Flushing the resolver cache only counts the flush on the simulated machine.
 */
#include "os/dns_client.h"

#include "os/linux/simhost/store.h"

namespace tavrel::os {

bool FlushResolverCache() {
  return simhost::Store::Default().Update([](simhost::Machine& m) {
    ++m.dns_api_flushes;
    return true;
  });
}

}  // namespace tavrel::os

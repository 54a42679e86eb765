#pragma once
// Under the leak sanitizer: allocations made while an object of this type lives are not reported
// as leaks. For calls into the platform's window and GL driver (SDL video, EGL, Mesa) that keep
// memory for the life of the process on purpose; never around the engine's own allocations.

#if defined(__SANITIZE_ADDRESS__)
#define EVA_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EVA_LSAN 1
#endif
#endif

#ifdef EVA_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace eva {

class DriverAllocations {
 public:
#ifdef EVA_LSAN
  DriverAllocations() {
    __lsan_disable();
  }
  ~DriverAllocations() {
    __lsan_enable();
  }
#else
  DriverAllocations() {}
  ~DriverAllocations() {}
#endif
  DriverAllocations(const DriverAllocations&) = delete;
  DriverAllocations& operator=(const DriverAllocations&) = delete;
};

}  // namespace eva

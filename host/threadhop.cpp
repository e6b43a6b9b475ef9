/*
 * Gives the threadhop calls their body: under ThreadSanitizer they pass the token's address to its
 * release and acquire annotations, and in other builds they do nothing.
 */
#include "threadhop.h"

#if defined(__SANITIZE_THREAD__)
#define KORVEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef KORVEL_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace threadhop {
void released(const void* token) { __tsan_release(const_cast<void*>(token)); }
void acquired(const void* token) { __tsan_acquire(const_cast<void*>(token)); }
}  // namespace threadhop
#else
namespace threadhop {
void released(const void*) {}
void acquired(const void*) {}
}  // namespace threadhop
#endif

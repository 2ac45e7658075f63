#pragma once
// VRK_TEST_ADDRESS_SANITIZER is defined when the test is built with AddressSanitizer:
// GCC tells of it by a macro, Clang by a feature. Memory figures mean little there,
// since the sanitizer keeps freed memory in its quarantine.
#if defined(__SANITIZE_ADDRESS__)
#define VRK_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRK_TEST_ADDRESS_SANITIZER 1
#endif
#endif

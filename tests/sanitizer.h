#pragma once
// Whether this test binary runs under AddressSanitizer, for the few tests that
// cannot (they skip and say why).
#if defined(__SANITIZE_ADDRESS__)
#define TESSARYX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARYX_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TESSARYX_ADDRESS_SANITIZER
#define TESSARYX_ADDRESS_SANITIZER 0
#endif

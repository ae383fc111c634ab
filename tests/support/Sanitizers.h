#pragma once

namespace Halden::Qm::Testing {

// Whether this build runs under AddressSanitizer, whose shadow memory and
// quarantine of freed blocks make resident memory say nothing of the code's own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace Halden::Qm::Testing

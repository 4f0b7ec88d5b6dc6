#pragma once
// The application's own origin: the one origin under which the shell serves
// the embedded pages to both windows.
//
// WebKitGTK keeps "http" and "https" for itself and will not let an
// application answer them, so the pages live under a scheme that the shell
// registers for the application alone. The host part is fixed too, and since
// the scheme is our own the address never reaches the network. A page address
// therefore reads "tembrel://app/quib.html".

#include <string_view>

namespace tembrel::config {

inline constexpr std::string_view kAppScheme = "tembrel";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "tembrel://app";

// Whether a page address has the scheme and host of the application's own
// origin. The scheme is compared without regard to case (schemes are
// case-insensitive in URLs and web engines hand them back in lower case);
// the host is compared exactly. Port and user information are ignored.
bool is_local_address(std::string_view address);

}  // namespace tembrel::config

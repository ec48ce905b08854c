// gui/about.hpp — the maker's contact details shown in the About dialog, kept in one place.
#pragma once

namespace gui {
// Placeholders under the reserved .example domain until the real addresses are settled.
inline constexpr const char* SUPPORT_EMAIL = "support@linaform.example";
inline constexpr const char* WEB_SITE = "https://www.linaform.example/";
}  // namespace gui

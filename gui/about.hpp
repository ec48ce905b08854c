// gui/about.hpp — the maker's contact details the About dialog shows, and the licence notices of
// the libraries shipped with the program.
#pragma once
#include <QString>
#include <vector>

namespace gui {
// How to reach the maker: read from the settings group "contact" (keys "email" and "web"; an
// office may set them for all users in the system-wide settings), else from the values the
// build was configured with (LINAFORM_SUPPORT_EMAIL, LINAFORM_WEB_SITE). A value that is not a
// plain address or an http(s) link, or one under the reserved ".example" domain, is left out.
struct Contacts {
    QString email, web;
};
Contacts contacts();

// Each shipped library's notice: the name shown and its file in the resource folder's
// "licences" folder.
struct LicenceNotice {
    const char* name;
    const char* file;
};
const std::vector<LicenceNotice>& licence_notices();
}  // namespace gui

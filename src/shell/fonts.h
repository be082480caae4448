// The page's font list starts with two Windows families. Where neither is
// installed, WebKit would still ask fontconfig for each of them at every size
// and weight the page lays out; the shell looks once and marks the page, whose
// style sheet then names only the fonts that follow them in the list.
#pragma once

#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace zarnix::shell {

// Whether an installed font carries this family name (no substitute counts).
bool has_font_family(const std::string& family);

// The document-start script that marks the page, or "" when a Windows family
// of the list is installed.
std::string font_mark_script();

// Adds that script to the app's pages.
void mark_page_fonts(WebKitUserContentManager* content);

}  // namespace zarnix::shell

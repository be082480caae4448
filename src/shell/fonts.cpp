/*
 * Asks fontconfig for two font families and, when neither is installed, adds a document-start
 * script that marks the root element.
 */
#include "shell/fonts.h"

#include <fontconfig/fontconfig.h>
#include <webkit2/webkit2.h>

#include "shell/scheme.h"

namespace zarnix::shell {

bool has_font_family(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // Listing returns only fonts that match the pattern, whereas fontconfig's matching call would
  // offer a substitute for a missing family. The null config means the current one.
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

std::string font_mark_script() {
  // One installed family is enough: the first hit returns "", and mark_page_fonts then adds
  // nothing.
  for (const char* family : {"Segoe UI Variable Text", "Microsoft YaHei UI"})
    if (has_font_family(family)) return "";
  // WebKit runs document-start scripts once the root element exists.
  return "document.documentElement.dataset.fonts = \"system\";";
}

void mark_page_fonts(WebKitUserContentManager* content) {
  const std::string script = font_mark_script();
  if (script.empty()) return;
  const std::string allow = app_url("/*");
  // WebKit reads this list up to the null entry.
  const char* allow_list[] = {allow.c_str(), nullptr};
  g_autoptr(WebKitUserScript) user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
}

}  // namespace zarnix::shell

// What the page may do with the view: stay on the app's origin, open no
// windows, receive no dropped files.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace zarnix::shell {

// Refuses every navigation, in any frame, to an address outside the app's
// origin, and every new window.
void install_navigation_policy(WebKitWebView* view);

// The view stops being a drop target.
void refuse_file_drops(WebKitWebView* view);

}  // namespace zarnix::shell

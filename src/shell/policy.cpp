/*
 * Two handlers on the view's signals enforce the limits: one judges each navigation by is_app_uri,
 * the other answers a request for a new view with null, so no window comes of it.
 */
#include "shell/policy.h"

#include <webkit2/webkit2.h>

#include "shell/scheme.h"

namespace zarnix::shell {
namespace {

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_app_uri(uri))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // TRUE above tells WebKit the decision is settled. Other kinds, such as response decisions,
    // get FALSE here and are left to WebKit's default handling.
    default:
      return FALSE;
  }
}

GtkWidget* no_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void install_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(no_new_view), nullptr);
}

void refuse_file_drops(WebKitWebView* view) { gtk_drag_dest_unset(GTK_WIDGET(view)); }

}  // namespace zarnix::shell

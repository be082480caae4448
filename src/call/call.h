// What a host of the front end (the desktop shell, the test host) sees of the
// core: a call from the page, its answer, and the context the command handler
// runs a call in. The state stays opaque here, so a host compiles against
// none of the modules behind the commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "call/app_handle.h"
#include "config/config.h"
#include "util/json.h"
#include "util/result.h"

namespace zarnix {

namespace platform {
class Desktop;
}

// What a command answers: a JSON value (ordered: it keeps the key order its
// record gives, a Transfer's or a Catalog's), JSON text already written (the
// catalogue `sync_catalog` puts in force), or an object whose first member is
// such text (the catalogue of `startup`, copied from the store's compact
// text) followed by the members of a value. It converts to
// and from OrderedJson, so callers that look into an answer see one value either way.
class Answer {
 public:
  Answer(OrderedJson value) : rest_(std::move(value)) {}  // NOLINT: implicit by design
  // Any value an OrderedJson can be made from (another nlohmann kind, a string, ...).
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Answer> && !std::same_as<std::remove_cvref_t<T>, OrderedJson> &&
             std::is_constructible_v<OrderedJson, T>)
  Answer(T&& value) : rest_(std::forward<T>(value)) {}  // NOLINT: implicit by design
  // `text` is compact UTF-8 JSON.
  Answer(std::string key, std::string text, OrderedJson rest)
      : key_(std::move(key)), text_(std::move(text)), rest_(std::move(rest)) {}
  // The whole answer as compact UTF-8 JSON text already written.
  static Answer written(std::string text) {
    Answer answer(OrderedJson(nullptr));
    answer.text_ = std::move(text);
    answer.whole_ = true;
    return answer;
  }

  // The answer's compact text; with `ascii`, every character from U+007F up
  // escaped. Bytes that are not UTF-8 are replaced.
  std::string dump(bool ascii) const;
  // The whole value; spliced text is read back for it.
  operator OrderedJson() const;  // NOLINT: implicit by design

 private:
  std::string key_;
  std::optional<std::string> text_;  // none: the answer is rest_ alone
  bool whole_ = false;               // text_ is the whole answer
  OrderedJson rest_;
};

struct CommandCall {
  std::string name;
  OrderedJson args;  // the call's argument object
  // Answers the call once, from any thread. The shell carries the answer back
  // to the page on its main thread.
  std::function<void(Result<Answer>)> respond;
};

// The one application state (app/app_state.h), built by the setup hook.
struct AppState;
using AppStatePtr = std::shared_ptr<AppState>;

// What the process hands the core besides the folders: the outside hosts and
// the desktop actions (the real ones in the app, recorders in tests).
struct AppServices {
  Settings settings;
  std::shared_ptr<platform::Desktop> desktop;
};

// What the shell manages for the commands: the state (null until the setup
// hook registered it), the shell's own handle, and the hosts and desktop
// actions the process hands the core, on which the commands that take no state
// run.
struct CommandContext {
  AppStatePtr state;
  std::shared_ptr<AppHandle> handle;
  AppServices services;
};

// The refusal of a name no command takes.
std::string unknown_command_text(const std::string& name);

}  // namespace zarnix

/*
 * Turns the argument list and an optional JSON settings file into one Options value, with bad
 * input answered as failure text. parse_options walks the flags in pairs and hands the values to
 * parse_listen and parse_settings, which can also be called on their own. The first bad value ends
 * the parse, while unknown settings keys are merely collected and come back as warnings. Whatever
 * is not given keeps the default of its struct.
 */
#include "testhost/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "util/json.h"

namespace zarnix::testhost {
namespace {

bool is_loopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "::1";
}

// Answers a pointer into the caller's `hosts`, usable only as long as that object lives, or null
// for a name outside the table. A new Hosts member can be set from the file only once it has a row
// here.
std::string* host_field(Hosts& hosts, const std::string& key) {
  const std::pair<const char*, std::string Hosts::*> fields[] = {
      {"github_web", &Hosts::github_web},
      {"github_api", &Hosts::github_api},
      {"github_raw", &Hosts::github_raw},
      {"github_objects", &Hosts::github_objects},
      {"github_release_assets", &Hosts::github_release_assets},
      {"github_avatars", &Hosts::github_avatars},
      {"github_user_images", &Hosts::github_user_images},
      {"github_private_user_images", &Hosts::github_private_user_images},
      {"catalog_site", &Hosts::catalog_site},
      {"mirror_host", &Hosts::mirror_host},
      {"modelscope_web", &Hosts::modelscope_web},
      {"modelscope_lfs", &Hosts::modelscope_lfs},
      {"translation", &Hosts::translation},
      {"hellogithub_web", &Hosts::hellogithub_web},
  };
  for (const auto& [name, member] : fields)
    if (key == name) return &(hosts.*member);
  return nullptr;
}

}  // namespace

Result<ListenAddress> parse_listen(std::string_view text) {
  // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080" despite the
  // colons in the address.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return fail("--listen wants HOST:PORT, got " + std::string(text));
  std::string host(text.substr(0, colon));
  const std::string_view port_text = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // Replaced by a literal before the check, so no name lookup happens and localhost means IPv4
  // here.
  if (host == "localhost") host = "127.0.0.1";
  if (!is_loopback(host))
    return fail("--listen must be a loopback address, got " + std::string(text));
  int port = -1;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character it cannot use, so the end test is what refuses "80x".
  // An empty port sets ec, and "-5" parses but fails the range test.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535)
    return fail("--listen has no valid port: " + std::string(text));
  return ListenAddress{host, port};
}

Result<Settings> parse_settings(std::string_view json_text, std::vector<std::string>* ignored) {
  // With the last argument false, broken JSON gives a discarded value instead of an exception.
  SortedJson doc = SortedJson::parse(json_text, nullptr, false);
  if (doc.is_discarded()) return fail("the settings file is not valid JSON");
  if (!doc.is_object()) return fail("the settings file must hold a JSON object");
  auto note = [&](std::string key) {
    if (ignored) ignored->push_back(std::move(key));
  };

  Settings settings;
  for (const auto& [key, value] : doc.items()) {
    if (key == "hosts") {
      if (!value.is_object()) return fail("settings: hosts must be an object");
      for (const auto& [name, host] : value.items()) {
        std::string* field = host_field(settings.hosts, name);
        if (!field) {
          note("hosts." + name);
          continue;
        }
        // The type is tested first because get_ref throws on a value that is not a string.
        if (!host.is_string() || host.get_ref<const std::string&>().empty())
          return fail("settings: hosts." + name + " must be a non-empty string");
        *field = host.get<std::string>();
      }
    } else if (key == "ca_file") {
      if (!value.is_string()) return fail("settings: ca_file must be a string");
      settings.ca_file = value.get<std::string>();
    } else if (key == "connect_to") {
      if (!value.is_object()) return fail("settings: connect_to must be an object");
      for (const auto& [from, to] : value.items()) {
        if (!to.is_string()) return fail("settings: connect_to." + from + " must be a string");
        settings.connect_to[from] = to.get<std::string>();
      }
    } else {
      note(key);
    }
  }
  return settings;
}

Result<Options> parse_options(const std::vector<std::string>& args,
                              std::vector<std::string>* warnings) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag != "--listen" && flag != "--data-dir" && flag != "--downloads" &&
        flag != "--settings")
      return fail("unknown option " + flag);
    if (i + 1 >= args.size()) return fail(flag + " needs a value");
    // Takes the next argument whatever it looks like, even another flag, and steps over it. When a
    // flag is repeated the later value wins; a second --settings file replaces the first and is
    // not merged with it.
    const std::string& value = args[++i];
    if (flag == "--listen") {
      ZX_TRY(options.listen, parse_listen(value));
    } else if (flag == "--data-dir") {
      options.data_dir = value;
    } else if (flag == "--downloads") {
      options.downloads = value;
    } else {
      std::ifstream in(value, std::ios::binary);
      if (!in) return fail("cannot read the settings file " + value);
      std::string text(std::istreambuf_iterator<char>(in), {});
      std::vector<std::string> ignored;
      ZX_TRY(options.settings, parse_settings(text, &ignored));
      if (warnings)
        for (const auto& key : ignored) warnings->push_back("settings: unknown key " + key + " ignored");
    }
  }
  return options;
}

}  // namespace zarnix::testhost

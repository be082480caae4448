#include <algorithm>

#include "net/api.h"
#include "update/mirror/mirror.h"
#include "util/json.h"

namespace zarnix::update::mirror {
namespace {

constexpr std::size_t kMaxVisited = 4;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool is_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 32 && c != 9) || c == 127) return false;
  return true;
}

std::string mirror_domain(const Hosts& hosts) {
  std::string_view web = hosts.modelscope_web;
  if (web.starts_with("www.")) web.remove_prefix(4);
  return std::string(web);
}

}  // namespace

std::string mirror_repository_url(const Hosts& hosts) {
  return "https://" + hosts.modelscope_web + std::string(kRepositoryPath);
}

bool fetch_progress_guard(std::uint64_t received_bytes, std::uint64_t total_objects) {
  return received_bytes <= kMaxFetchBytes && total_objects < kMaxFetchObjects;
}

std::string lfs_pointer_text(std::string_view sha256, std::uint64_t size) {
  return "version https://git-lfs.github.com/spec/v1\noid sha256:" + std::string(sha256) +
         "\nsize " + std::to_string(size) + "\n";
}

std::string lfs_batch_body(std::string_view oid, std::uint64_t size) {
  nlohmann::ordered_json object;
  object["oid"] = oid;
  object["size"] = size;
  nlohmann::ordered_json body;
  body["objects"] = nlohmann::ordered_json::array({object});
  body["operation"] = "download";
  body["ref"] = {{"name", kBranch}};
  body["transfers"] = nlohmann::ordered_json::array({"basic"});
  return body.dump();
}

const nlohmann::json* find_authorization_header(const nlohmann::json& headers) {
  if (!headers.is_object()) return nullptr;
  // nlohmann's objects iterate their keys in byte order.
  for (auto it = headers.begin(); it != headers.end(); ++it)
    if (equals_ignoring_ascii_case(it.key(), "authorization")) return &it.value();
  return nullptr;
}

bool is_trusted_mirror_url(const net::Url& url, const Hosts& hosts) {
  if (!net::is_plain_https(url)) return false;
  std::string domain = mirror_domain(hosts);
  if (domain.empty()) return false;
  return url.host == domain || url.host.ends_with("." + domain);
}

Result<LfsAction> parse_lfs_batch_response(const nlohmann::json& answer, std::string_view oid,
                                           std::uint64_t size, const Hosts& hosts) {
  const SortedJson* objects = json::member(answer, "objects");
  if (!objects || !objects->is_array() || objects->empty()) return fail(kInstallerUnreadable);
  const SortedJson& object = objects->front();
  const SortedJson* got_oid = json::member(object, "oid");
  if (!got_oid || !got_oid->is_string() || got_oid->get<std::string>() != oid)
    return fail(kInstallerUnreadable);
  const SortedJson* got_size = json::member(object, "size");
  auto size_value = got_size ? json::as_u64(*got_size) : std::nullopt;
  if (!size_value || *size_value != size) return fail(kInstallerUnreadable);
  if (const SortedJson* error = json::member(object, "error"); error && !error->is_null())
    return fail(kInstallerUnreadable);

  const SortedJson* download = json::member(object, "actions");
  download = download ? json::member(*download, "download") : nullptr;
  const SortedJson* href = download ? json::member(*download, "href") : nullptr;
  if (!href || !href->is_string()) return fail(kInstallerUnreadable);
  auto url = net::parse_url(href->get<std::string>());
  if (!url || !is_trusted_mirror_url(*url, hosts)) return fail(kInstallerUnreadable);

  LfsAction action{std::move(*url), std::nullopt};
  const SortedJson* header = json::member(*download, "header");
  const SortedJson* value =
      header && header->is_object() ? find_authorization_header(*header) : nullptr;
  if (value && !value->is_null()) {
    // The credential goes only to the LFS host itself.
    if (!value->is_string() || action.href.host != hosts.modelscope_lfs ||
        !is_header_value(value->get_ref<const std::string&>()))
      return fail(kInstallerUnreadable);
    action.authorization = value->get<std::string>();
  }
  return action;
}

net::RedirectPolicy installer_redirect_policy(const Hosts& hosts) {
  return [hosts](std::span<const std::string> requested, const net::Url& next) -> Result<void> {
    if (requested.size() > kMaxVisited || !is_trusted_mirror_url(next, hosts))
      return fail(kInstallerUnreadable);
    return {};
  };
}

net::ClientOptions installer_client_options(const Settings& settings) {
  net::ClientOptions o = net::options_from(settings);
  o.user_agent = net::kUserAgent;
  o.connect_timeout = net::milliseconds(10'000);
  o.read_timeout = net::milliseconds(30'000);
  o.https_only = true;
  o.redirect_policy = installer_redirect_policy(settings.hosts);
  return o;
}

Result<net::Client> installer_client(const Settings& settings) {
  auto client = net::Client::create(installer_client_options(settings));
  if (!client) return fail(kInstallerUnreadable);
  return client;
}

Result<net::Response> request_lfs_download(const net::Client& client, const Hosts& hosts,
                                           std::string_view oid, std::uint64_t size,
                                           std::string_view media_type, std::stop_token stop) {
  net::Request batch;
  batch.method = "POST";
  batch.url = mirror_repository_url(hosts) + "/info/lfs/objects/batch";
  batch.headers = {{"Accept", std::string(media_type)}, {"Content-Type", std::string(media_type)}};
  batch.body = lfs_batch_body(oid, size);
  batch.total_timeout = kBatchTimeout;
  batch.stop = stop;
  auto answer = client.send(std::move(batch));
  if (!answer) return fail(kInstallerUnreadable);
  if (answer->status() >= 400 && answer->status() <= 599) return fail(kInstallerUnreadable);
  ZX_TRY(std::string text, net::read_body_capped(*answer));
  auto doc = json::parse_strict(text);
  if (!doc) return fail(kInstallerUnreadable);
  ZX_TRY(LfsAction action, parse_lfs_batch_response(*doc, oid, size, hosts));

  net::Request object;
  object.url = action.href.text;
  if (action.authorization) object.headers = {{"Authorization", *action.authorization}};
  object.stop = stop;
  object.bulk = true;
  auto response = client.send(std::move(object));
  if (!response) return fail(kInstallerUnreadable);
  return std::move(*response);
}

}  // namespace zarnix::update::mirror

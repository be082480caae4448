/*
 * These handlers look up a repository's release and start, cancel or reveal downloads. Starting
 * one takes a repository and a file name and answers with the transfer's record, while cancelling
 * and revealing go by a 64-bit id. The work is done in the release and download modules; here
 * arguments are read and results turned into JSON.
 */
#include "app/args.h"
#include "app/command_table.h"
#include "download/manager.h"
#include "release/release.h"

namespace zarnix {
namespace {

Result<OrderedJson> release_info(const OrderedJson& json, const CommandContext& context) {
  ZX_TRY(std::string repo, (args::Reader{json, "release"}.text("repo")));
  AppState& app = *context.state;
  ZX_TRY(release::ReleaseInfo info,
         release::release(app.store, app.release_cache, {app.api, app.settings.hosts}, repo));
  return release::to_json(info, app.settings.hosts);
}

Result<OrderedJson> download_file(const OrderedJson& json, const CommandContext& context) {
  args::Reader reader{json, "download"};
  ZX_TRY(std::string repo, reader.text("repo"));
  ZX_TRY(std::string name, reader.text("name"));
  ZX_TRY(std::string source, reader.source("source"));
  // Only the exact text "mirror" selects Mirror; any other text that reader.source lets through
  // becomes Github, so a third source would need its own case here.
  ZX_TRY(store::Transfer transfer,
         download::start_download(download_context(context.state), repo, name,
                                  source == "mirror" ? download::Source::Mirror : download::Source::Github));
  return store::to_json(transfer);
}

Result<OrderedJson> cancel_transfer(const OrderedJson& json, const CommandContext& context) {
  ZX_TRY(std::int64_t id, (args::Reader{json, "cancel"}.i64("id")));
  ZX_TRY_VOID(download::cancel_download(*context.state->download_manager, id));
  return OrderedJson(nullptr);
}

Result<OrderedJson> reveal_file(const OrderedJson& json, const CommandContext& context) {
  // The id may be absent; the empty optional is passed on, and reveal_download decides what to
  // show then.
  ZX_TRY(std::optional<std::int64_t> id, (args::Reader{json, "reveal"}.optional_i64("id")));
  ZX_TRY_VOID(download::reveal_download(download_context(context.state), id));
  return OrderedJson(nullptr);
}

}  // namespace

void add_release_commands(CommandTable& table) {
  table.push_back({"release", Mode::Async, true, release_info});
  table.push_back({"download", Mode::Sync, true, download_file});
  table.push_back({"cancel", Mode::Sync, true, cancel_transfer});
  table.push_back({"reveal", Mode::Sync, true, reveal_file});
}

}  // namespace zarnix

// The mirror branch through libgit2. Only this file sees libgit2's types.
#include <git2.h>

#include <memory>
#include <mutex>

#include "platform/temp_dir.h"
#include "update/mirror/mirror.h"
#include "util/json.h"

namespace zarnix::update::mirror {
namespace {

#define ZX_LIBGIT2_HAS_SHALLOW \
  (LIBGIT2_VER_MAJOR > 1 || (LIBGIT2_VER_MAJOR == 1 && LIBGIT2_VER_MINOR >= 7))

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Repository = std::unique_ptr<git_repository, Freer<git_repository, git_repository_free>>;
using Remote = std::unique_ptr<git_remote, Freer<git_remote, git_remote_free>>;
using Commit = std::unique_ptr<git_commit, Freer<git_commit, git_commit_free>>;
using Tree = std::unique_ptr<git_tree, Freer<git_tree, git_tree_free>>;
using Blob = std::unique_ptr<git_blob, Freer<git_blob, git_blob_free>>;

// The library is set up for each fetch and shut down after it: when the
// last fetch ends its global state goes too, the system's certificates
// (several hundred kilobytes) among it. Fetches may overlap; libgit2 counts.
class Libgit2Session {
 public:
  explicit Libgit2Session(const std::string& ca_file) {
    git_libgit2_init();
    if (ca_file.empty()) return;
    // A CA of the settings (tests) is trusted besides the system's; the
    // setting lasts until the state goes, so it is given once per session.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    git_libgit2_opts(GIT_OPT_SET_SSL_CERT_LOCATIONS, ca_file.c_str(), nullptr);
  }
  ~Libgit2Session() { git_libgit2_shutdown(); }
  Libgit2Session(const Libgit2Session&) = delete;
  Libgit2Session& operator=(const Libgit2Session&) = delete;
};

int progress_guard(const git_indexer_progress* stats, void* /*payload*/) {
  return fetch_progress_guard(stats->received_bytes, stats->total_objects) ? 0 : -1;
}

// A regular, non-executable file at the top level of the tree.
Result<std::string> read_tree_blob(git_repository* repo, const git_tree* tree,
                                   const char* name) {
  const git_tree_entry* entry = git_tree_entry_byname(tree, name);
  if (!entry || git_tree_entry_filemode(entry) != GIT_FILEMODE_BLOB) return fail(kManifestInvalid);
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo, git_tree_entry_id(entry)) != 0) return fail(kManifestInvalid);
  Blob blob(raw);
  auto size = static_cast<std::size_t>(git_blob_rawsize(blob.get()));
  return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())), size);
}

Result<Manifest> read_installer_manifest(git_repository* repo, const git_tree* tree) {
  ZX_TRY(std::string text, read_tree_blob(repo, tree, kManifestEntry));
  if (text.size() > kMaxManifestBytes) return fail(kManifestInvalid);
  auto doc = json::parse_strict(text);
  if (!doc) return fail(kManifestInvalid);
  auto manifest = read_manifest(*doc);
  if (!manifest) return fail(kManifestInvalid);
  ZX_TRY(Manifest checked, validate_manifest(std::move(*manifest), "windows-x64"));
  ZX_TRY(std::string pointer, read_tree_blob(repo, tree, checked.file.c_str()));
  if (pointer != lfs_pointer_text(checked.sha256, checked.size)) return fail(kManifestInvalid);
  return checked;
}

}  // namespace

void remove_abandoned_fetch_dirs() { platform::remove_abandoned_temp_dirs(kTempDirPrefix); }

Result<Manifest> fetch_update_mirror(const Settings& settings) {
  Libgit2Session session(settings.ca_file);
  auto dir = platform::TempDir::create(kTempDirPrefix);
  if (!dir) return fail(kTempDirFailed);

  git_repository* raw_repo = nullptr;
  std::string repo_path = (dir->path() / "mirror.git").string();
  if (git_repository_init(&raw_repo, repo_path.c_str(), /*is_bare=*/1) != 0)
    return fail(kInitFailed);
  Repository repo(raw_repo);

  const std::string url = mirror_repository_url(settings.hosts);
  git_remote* raw_remote = nullptr;
  if (git_remote_create_anonymous(&raw_remote, repo.get(), url.c_str()) != 0)
    return fail(kRepositoryUnreadable);
  Remote remote(raw_remote);
  // Configuration such as url.<base>.insteadOf may rewrite the address.
  const char* read_back = git_remote_url(remote.get());
  if (!read_back || url != read_back) return fail(kRepositoryUnreadable);

  git_fetch_options options;
  git_fetch_options_init(&options, GIT_FETCH_OPTIONS_VERSION);
  options.download_tags = GIT_REMOTE_DOWNLOAD_TAGS_NONE;
  options.follow_redirects = GIT_REMOTE_REDIRECT_NONE;
  options.update_fetchhead = 0;
  options.callbacks.transfer_progress = progress_guard;
#if ZX_LIBGIT2_HAS_SHALLOW
  options.depth = 1;
#endif
  std::string refspec = kRefspec;
  char* specs[] = {refspec.data()};
  git_strarray refspecs{specs, 1};
  if (git_remote_fetch(remote.get(), &refspecs, &options, nullptr) != 0)
    return fail(kRepositoryUnreadable);

  git_oid id;
  if (git_reference_name_to_id(&id, repo.get(), kLocalRef) != 0) return fail(kRepositoryUnreadable);
  git_commit* raw_commit = nullptr;
  if (git_commit_lookup(&raw_commit, repo.get(), &id) != 0) return fail(kManifestInvalid);
  Commit commit(raw_commit);
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, commit.get()) != 0) return fail(kManifestInvalid);
  Tree tree(raw_tree);
  return read_installer_manifest(repo.get(), tree.get());
}

}  // namespace zarnix::update::mirror

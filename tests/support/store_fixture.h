// A scratch folder for library.db and the small catalogue copies of
// tests/catalog/data, for tests that open a real store.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "catalog/catalog.h"
#include "store/store.h"

namespace zarnix::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The small catalogue copies in tests/catalog/data: Acme/alpha, Acme/gamma
// and Beta-Org/tool.kit are valid built-in entries; the overlay adds
// Tally/timekeeper and Pixel-Lab/painter.
struct CatalogFixture {
  std::string builtin = read_file(ZARNIX_SOURCE_DIR "/tests/catalog/data/builtin_catalog.json");
  std::string overlay = read_file(ZARNIX_SOURCE_DIR "/tests/catalog/data/manifest_catalog.json");
  catalog::Sources sources() const { return {builtin, overlay, "github.com"}; }
};

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("zarnix-store-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path db() const { return path_ / "library.db"; }

 private:
  std::filesystem::path path_;
};

}  // namespace zarnix::testing

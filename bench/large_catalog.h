// The benches' larger catalogue: the text bench/make_catalog.py writes for a
// number of apps, and the catalogue in force that a store keeps with it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalog/catalog.h"

namespace zarnix::bench {

// Needs python3; a bench that cannot make its catalogue stops.
inline std::string generated_catalog_text(int apps) {
  std::string command = "python3 " ZARNIX_SOURCE_DIR "/bench/make_catalog.py --count " + std::to_string(apps);
  std::string text;
  FILE* out = ::popen(command.c_str(), "r");
  if (out) {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  }
  if (!out || ::pclose(out) != 0 || text.empty()) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return text;
}

// The built-in catalogue in force (apps 0), or the generated one of that many
// apps as a synchronisation would leave it, merged with the overlay.
inline catalog::Kept catalogue_in_force(int apps) {
  catalog::Sources sources = catalog::embedded_sources("github.com");
  auto kept = catalog::choose_kept(sources, apps ? std::optional(generated_catalog_text(apps)) : std::nullopt);
  if (!kept) {
    std::fprintf(stderr, "catalogue: %s\n", kept.error().text.c_str());
    std::exit(1);
  }
  return std::move(*kept);
}

}  // namespace zarnix::bench

// zarnix-packer DIR OUT.cpp
//
// Embeds a built front end: every file under DIR is Brotli-compressed
// (quality 11) into a generated source that defines the asset table of
// src/assets/table.h, together with the SHA-256 digests of the script files
// under /assets/ that the page's policy allows.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/assets/app.js"
  fs::path file;
  std::string mime;
  std::string raw;
  std::string compressed;
  bool ok = false;
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string mime_for(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},         {".htm", "text/html"},
      {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},           {".json", "application/json"},
      {".map", "application/json"},   {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},      {".webp", "image/webp"},
      {".png", "image/png"},          {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
      {".avif", "image/avif"},        {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},       {".woff", "font/woff"},
      {".ttf", "font/ttf"},           {".otf", "font/otf"},
      {".txt", "text/plain"},         {".xml", "application/xml"},
      {".wasm", "application/wasm"},
  };
  auto it = types.find(lower(file.extension().string()));
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(Entry& e) {
  std::size_t size = BrotliEncoderMaxCompressedSize(e.raw.size());
  if (size == 0) size = e.raw.size() + 1024;  // only for absurd inputs
  e.compressed.resize(size);
  const bool text = e.mime.starts_with("text/") || e.mime.ends_with("json") ||
                    e.mime == "image/svg+xml";
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, e.raw.size(),
                             reinterpret_cast<const uint8_t*>(e.raw.data()), &size,
                             reinterpret_cast<uint8_t*>(e.compressed.data())))
    return false;
  e.compressed.resize(size);
  return true;
}

std::string sha256_base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest,
                                static_cast<int>(length));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// A C++ string literal for arbitrary bytes. Octal escapes are always three
// digits so a following digit is never taken into the escape.
void write_literal(std::ostream& out, const std::string& bytes, std::size_t line = 120) {
  std::size_t column = 0;
  out << '"';
  for (unsigned char c : bytes) {
    if (column >= line) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c == '"' || c == '\\') {
      out << '\\' << c;
      column += 2;
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out << c;
      ++column;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      column += 4;
    }
  }
  out << '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zarnix-packer DIR OUT.cpp\n";
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path output = argv[2];

  std::vector<Entry> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    Entry e;
    e.file = it->path();
    e.path = "/" + fs::relative(e.file, root).generic_string();
    e.mime = mime_for(e.file);
    entries.push_back(std::move(e));
  }
  if (ec) {
    std::cerr << "zarnix-packer: cannot read " << root << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  if (!std::any_of(entries.begin(), entries.end(),
                   [](const Entry& e) { return e.path == "/index.html"; })) {
    std::cerr << "zarnix-packer: " << root << " has no index.html\n";
    return 1;
  }

  // Quality 11 is slow on large images; spread the files over the cores.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i)
    workers.emplace_back([&] {
      for (std::size_t k; (k = next++) < entries.size();) {
        Entry& e = entries[k];
        e.ok = read_file(e.file, e.raw) && compress(e);
      }
    });
  for (auto& w : workers) w.join();

  std::vector<std::string> digests;
  for (const auto& e : entries) {
    if (!e.ok) {
      std::cerr << "zarnix-packer: cannot pack " << e.file << "\n";
      return 1;
    }
    if (e.path.starts_with("/assets/") && e.path.ends_with(".js"))
      digests.push_back("'sha256-" + sha256_base64(e.raw) + "'");
  }

  std::ostringstream out;
  out << "// Generated by zarnix-packer from " << root.generic_string() << ". Do not edit.\n"
      << "#include \"assets/table.h\"\n\n"
      << "namespace zarnix::assets::table {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "// " << entries[i].path << "\nconst unsigned char d" << i << "[] =\n    ";
    write_literal(out, entries[i].compressed);
    out << ";\n";
  }
  out << "\nconst std::array<Asset, " << entries.size() << "> kEntries{{\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    out << "    {";
    write_literal(out, e.path, 1u << 20);
    out << ", \"" << e.mime << "\", {d" << i << ", " << e.compressed.size() << "}, "
        << e.raw.size() << "},\n";
  }
  out << "}};\n\nconst std::array<std::string_view, " << digests.size() << "> kDigests{{\n";
  for (const auto& d : digests) out << "    \"" << d << "\",\n";
  out << "}};\n\n}  // namespace\n\n"
      << "std::span<const Asset> entries() { return kEntries; }\n"
      << "std::span<const std::string_view> script_digests() { return kDigests; }\n\n"
      << "}  // namespace zarnix::assets::table\n";

  fs::create_directories(output.parent_path(), ec);
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      std::cerr << "zarnix-packer: cannot write " << temporary << "\n";
      return 1;
    }
  }
  fs::rename(temporary, output, ec);
  if (ec) {
    std::cerr << "zarnix-packer: cannot write " << output << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}

/*
 * Reads every regular file under a web directory into a CatalogInput sorted by key, hashing each
 * content with SHA-256. Pages ending in .html are rewritten and held in memory, while other files
 * stay on disk and are referenced by path and size. Files whose digest, size and bytes all match
 * share one stream. read_content fetches the bytes for hashing, for comparing candidates and later
 * for compression.
 */
#include "catalog_input.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>

#include <openssl/evp.h>

#include "common/atomic_file.hpp"
#include "common/html_rewrite.hpp"

namespace catalog_gen {
namespace fs = std::filesystem;
namespace {
constexpr size_t kChunk = 1 << 20;

// Wraps an OpenSSL digest context, which the destructor frees, so copies are disabled;
// read_web_dir uses a fresh object per file.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view b) { EVP_DigestUpdate(ctx_, b.data(), b.size()); }
  Digest finish() {
    Digest d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, d.data(), &n);
    return d;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Base64 of the 32-byte digest is 44 characters plus the terminator EVP_EncodeBlock writes, hence
// 45 bytes; the result is quoted in the 'sha256-...' form Content Security Policy uses for hash
// sources.
std::string hash_text(const Digest& d) {
  unsigned char b64[45];
  const int n = EVP_EncodeBlock(b64, d.data(), static_cast<int>(d.size()));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Byte-for-byte equality of two contents of equal size, read side by side.
common::Result<bool> same_bytes(const Content& a, const Content& b) {
  if (a.size != b.size) return false;
  if (a.bytes && b.bytes) return *a.bytes == *b.bytes;
  // At least one is on disk: gather the other chunk by chunk and compare.
  const Content& disk = a.bytes ? b : a;
  const Content& other = a.bytes ? a : b;
  std::ifstream in(disk.path, std::ios::binary);
  if (!in) return common::fail("open " + disk.path.string() + ": " + std::strerror(errno));
  std::string buf(kChunk, '\0');
  bool equal = true;
  // Streams the other content and reads as many bytes from the disk file at the same position for
  // each chunk; after a mismatch, later chunks are still consumed but no longer compared.
  auto status = read_content(other, [&](std::string_view chunk) {
    if (!equal) return;
    in.read(buf.data(), static_cast<std::streamsize>(chunk.size()));
    equal = static_cast<size_t>(in.gcount()) == chunk.size() &&
            std::memcmp(buf.data(), chunk.data(), chunk.size()) == 0;
  });
  if (!status) return common::fail(status.error());
  return equal;
}

// Only keys ending in .html count as pages, so /index.html is rewritten while /index.htm is stored
// as is.
bool is_page(std::string_view key) {
  return key.ends_with(".html");
}
}  // namespace

common::Status read_content(const Content& content,
                            const std::function<void(std::string_view)>& sink) {
  if (content.bytes) {
    sink(*content.bytes);
    return {};
  }
  std::ifstream in(content.path, std::ios::binary);
  if (!in) return common::fail("open " + content.path.string() + ": " + std::strerror(errno));
  std::string buf(kChunk, '\0');
  uint64_t total = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    sink(std::string_view(buf.data(), got));
    total += got;
  }
  // The total must equal the size measured earlier; a shorter or longer read means the file
  // changed in between.
  if (in.bad() || total != content.size)
    return common::fail("read " + content.path.string() + ": file changed while reading");
  return {};
}

common::Result<CatalogInput> read_web_dir(const fs::path& web_dir) {
  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> found;
  fs::recursive_directory_iterator it(web_dir, ec), end;
  if (ec) return common::fail("read " + web_dir.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return common::fail("read " + web_dir.string() + ": " + ec.message());
    if (!it->is_regular_file(ec)) continue;
    // Keys are relative paths with forward slashes and a leading slash: web_dir/a/b.js becomes
    // /a/b.js.
    std::string key = "/" + it->path().lexically_relative(web_dir).generic_string();
    found.emplace_back(std::move(key), it->path());
  }
  // Sorting by key makes the file order, and so the stream order, independent of directory
  // iteration order.
  std::sort(found.begin(), found.end());

  CatalogInput out;
  // Candidates for sharing a stream: contents with the same digest and size.
  std::map<std::pair<Digest, uint64_t>, std::vector<uint32_t>> by_digest;
  for (auto& [key, path] : found) {
    Content content{path, std::nullopt, 0};
    InputFile file{key, 0, std::nullopt};
    Sha256 sha;
    // Pages are hashed, compared and later compressed in their rewritten form, and their script
    // hashes stay with the file.
    if (is_page(key)) {
      auto page = common::read_file(path);
      if (!page) return common::fail(page.error());
      auto prepared = common::html::prepare_html(*page);
      file.page_hashes = std::move(prepared.script_hashes);
      content.bytes = std::move(prepared.html);
      content.size = content.bytes->size();
      sha.update(*content.bytes);
    } else {
      content.size = fs::file_size(path, ec);
      if (ec) return common::fail("read " + path.string() + ": " + ec.message());
      if (auto s = read_content(content, [&](std::string_view c) { sha.update(c); }); !s)
        return common::fail(s.error());
    }
    const Digest digest = sha.finish();
    // Every .js file adds its digest text, so two identical scripts add the same string twice.
    if (key.ends_with(".js")) out.global_hashes.push_back(hash_text(digest));
    out.raw_bytes += content.size;

    // Equal digest and size only nominate candidates; same_bytes decides whether a stream is
    // shared.
    auto& candidates = by_digest[{digest, content.size}];
    std::optional<uint32_t> shared;
    for (uint32_t s : candidates) {
      auto same = same_bytes(out.streams[s], content);
      if (!same) return common::fail(same.error());
      if (*same) {
        shared = s;
        break;
      }
    }
    if (shared) {
      file.stream = *shared;
    } else {
      // The new index is the count before the push, which keeps streams in order of their first
      // key.
      file.stream = static_cast<uint32_t>(out.streams.size());
      candidates.push_back(file.stream);
      out.streams.push_back(std::move(content));
    }
    out.files.push_back(std::move(file));
  }
  std::sort(out.global_hashes.begin(), out.global_hashes.end());
  return out;
}
}  // namespace catalog_gen

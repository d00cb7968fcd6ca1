// Builds a bundle's version directory: files, pages prepared for the security policy, and
// "pelmora-csp.json", in "{version}.tmp" first and renamed into place when complete.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/posix_file.hpp"
#include "common/result.hpp"
#include "update/csp_record.hpp"
#include "update/zip_reader.hpp"

namespace update {
struct PreparedHtml {
  std::string html;
  std::vector<std::string> hashes;  // "'sha256-...'" per inline script, document order
};

// Adds the nonce placeholders and hashes the inline scripts. Cannot fail.
PreparedHtml prepare_html(std::string_view page);

// A name ending in ".html", byte for byte.
bool is_page(std::string_view name);

// What a file was when it was checked: the same inode, size and modification time later means
// the checked bytes are still there.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
common::Result<FileIdentity> identity_of(const std::filesystem::path& path);

// One staging of one version, file by file.
class Staging {
 public:
  // Nothing to do when the version directory already loads; otherwise starts afresh in
  // "{version}.tmp" and removes the version directory, or with `sources_inside` leaves it
  // until `finish`, as its files may be the sources of this staging.
  static common::Result<Staging> begin(const std::filesystem::path& bundles,
                                       std::string_view version, bool sources_inside = false);
  bool already_staged() const { return already_; }

  common::Status add(std::string_view name, std::string_view data);
  // Copies `source` through its hash check; a different digest is "{name} changed on disk".
  common::Status add_file(std::string_view name, const std::filesystem::path& source,
                          std::string_view expected_hash);
  // Links `source`, already checked as `checked`, under the name instead of copying it; a page,
  // or a file system without links, takes the copy of `add_file`. A source that is no longer
  // what was checked is "{name} changed on disk".
  common::Status add_checked_file(std::string_view name, const std::filesystem::path& source,
                                  std::string_view expected_hash, const FileIdentity& checked);
  // A file written piece by piece: the descriptor of the new file, or the error `add` gives.
  common::Result<common::Fd> open_file(std::string_view name);
  // Finishes a file from `open_file`; the error names the entry as `add` does.
  common::Status close_file(std::string_view name, common::Fd fd);
  // Checks "index.html", writes the hash record and renames the directory into place,
  // replacing a version directory that does not load.
  common::Status finish();
  // Removes "{version}.tmp" after a failure.
  void abandon();

 private:
  Staging() = default;
  common::Result<std::filesystem::path> prepare_path(std::string_view name);
  common::Status write_page(std::string_view name, const std::filesystem::path& path,
                            std::string_view data);

  // Makes every file and directory written so far durable, before the rename publishes them.
  common::Status flush() const;

  std::filesystem::path tmp_;
  std::filesystem::path target_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> directories_;
  HashRecord record_;
  bool already_ = false;
  bool replace_at_finish_ = false;
};

common::Status stage_entries(const std::filesystem::path& bundles, std::string_view version,
                             std::span<const bundle_zip::Entry> entries);

// Reads the verified archive and stages its entries.
common::Status stage(const std::filesystem::path& bundles, std::string_view version,
                     std::string_view archive);
// The same for an archive in a file: each entry is decoded straight into the staging
// directory, so memory stays at about one page's worth. The archive's own failures come first,
// as if it had been read before anything was written; after one of them nothing is left but
// what was there before.
common::Status stage_file(const std::filesystem::path& bundles, std::string_view version,
                          const std::filesystem::path& archive);
}  // namespace update

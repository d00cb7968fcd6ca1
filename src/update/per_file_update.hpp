// Per-file update: the signed manifest, files reused by content, objects fetched eight at a
// time into ".objects", then staged as the version directory.
#pragma once
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "pelmora/build_config.hpp"
#include "update/http_client.hpp"
#include "update/manifest.hpp"
#include "update/progress.hpp"
#include "update/resumable_download.hpp"

namespace update {
inline constexpr size_t kObjectsInFlight = 8;
inline constexpr int kObjectAttempts = 5;

struct PerFileOptions {
  HttpLimits limits;
  Sleeper sleep;  // empty: the thread sleeps
  // Base64 of the minisign public-key file that signs the manifest.
  std::string public_key{build_config::kUpdatePublicKey};
};

// What one per-file update is given.
struct PerFileRequest {
  std::filesystem::path bundles;
  std::filesystem::path local_root;  // the served bundle's root, or "bundles/.none"
  std::string version;
  std::string manifest_url;
  std::string objects_url;
  ProgressSink progress;
};

common::Status stage_from_manifest(const PerFileRequest& request,
                                   const PerFileOptions& options = {});

common::Status stage_files(const PerFileRequest& request, const HttpClient& client,
                           const std::vector<ManifestEntry>& entries,
                           const PerFileOptions& options = {});

// Hash -> a file under `root` with that content; pages and the hash record are never reused.
std::map<std::string, std::filesystem::path> local_files_by_hash(const std::filesystem::path& root);

// Whether the store holds a good object for `hash`; a damaged one is removed.
bool cached_object(const std::filesystem::path& objects, std::string_view hash);

class ObjectFlusher;

// The page's growing count of bytes that are here.
struct ObjectProgress {
  std::atomic<uint64_t> counter{0};
  uint64_t total = 0;
  ProgressSink sink;
  ObjectFlusher* flusher = nullptr;  // stored objects go to the disk in the background
};

common::Status fetch_object(const HttpClient& client, std::string_view url, std::string_view hash,
                            std::string_view name, const std::filesystem::path& objects,
                            ObjectProgress& progress, const PerFileOptions& options = {});
}  // namespace update

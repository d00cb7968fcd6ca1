/*
 * Serves embedded files from generated tables: a perfect hash maps a normalised key to a slot, and
 * each file entry names a brotli stream inside one blob. `get` decompresses a whole stream with
 * `brotli_decompress`; `open` gives large files to `BrotliAssetStream`, which decompresses as the
 * reader pulls and checks the total against the stored size, and passes smaller ones to the base
 * provider. `entries` lists the compressed bytes as stored, and `policy_hashes` joins the global
 * hashes with a page's own list.
 */
#include "context/asset_catalog.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace context {
namespace {
template <typename Entry>
const Entry* find(std::span<const Entry> entries, uint64_t hash_key,
                  std::span<const Displacement> pairs, std::string_view key) {
  // The perfect hash yields a candidate slot for any key; comparing the stored key refuses keys
  // that are not in the table.
  const auto slot = perfect_slot(key, hash_key, pairs, entries.size());
  if (!slot || entries[*slot].key != key) return nullptr;
  return &entries[*slot];
}

// Decompresses one stored stream piece by piece into the reader's buffer.
class BrotliAssetStream final : public shell::AssetStream {
 public:
  // Only a pointer into the given bytes is kept, no copy; a failed decoder creation leaves state_
  // null, and read then reports the stream broken.
  BrotliAssetStream(std::string_view stream, uint64_t size)
      : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)),
        next_in_(reinterpret_cast<const uint8_t*>(stream.data())),
        available_in_(stream.size()),
        size_(size) {}
  ~BrotliAssetStream() override {
    if (state_) BrotliDecoderDestroyInstance(state_);
  }
  BrotliAssetStream(const BrotliAssetStream&) = delete;
  BrotliAssetStream& operator=(const BrotliAssetStream&) = delete;

  std::optional<uint64_t> size() const override { return size_; }

  common::Result<size_t> read(std::span<char> buffer) override {
    // Once the stream has ended, or for an empty buffer, reads give 0 bytes.
    if (done_ || buffer.empty()) return 0;
    if (!state_) return broken();
    auto* next_out = reinterpret_cast<uint8_t*>(buffer.data());
    size_t available_out = buffer.size();
    BrotliDecoderResult result;
    for (;;) {
      // The decoder writes out only when its window fills, unless it runs short of input:
      // small slices of input over the first window let the response start at once and keep
      // the bytes flowing while the reader gets ahead.
      size_t slice = std::min(available_in_, produced_ < kSlicedOutput ? kSlice : available_in_);
      const size_t held_back = available_in_ - slice;
      result = BrotliDecoderDecompressStream(state_, &slice, &next_in_, &available_out, &next_out,
                                             nullptr);
      // Adding back the held-back part keeps available_in_ counting all unread input.
      available_in_ = slice + held_back;
      // Any output ends the loop, so a read returns as soon as some bytes are ready.
      if (available_out != buffer.size()) break;
      if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
      // The slice was used up but more input is held back: feed the next slice.
      if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && held_back > 0) continue;
      break;
    }
    const size_t produced = buffer.size() - available_out;
    produced_ += produced;
    // The announced length went out as the response's length: any other length is broken too.
    if (produced_ > size_) return broken();
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success also needs all input consumed and exactly the stored size.
        if (available_in_ != 0 || produced_ != size_) return broken();
        done_ = true;
        return produced;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        return produced;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // Input remains for later reads; with none left, or nothing produced, the stream is
        // truncated.
        if (available_in_ > 0 && produced > 0) return produced;
        return broken();
      default:
        return broken();
    }
  }

 private:
  static std::unexpected<std::string> broken() {
    return common::fail("the stored file does not decompress");
  }
  BrotliDecoderState* state_;
  const uint8_t* next_in_;
  size_t available_in_;
  uint64_t size_;
  uint64_t produced_ = 0;
  bool done_ = false;
  static constexpr size_t kSlice = 16 * 1024;
  static constexpr uint64_t kSlicedOutput = 4 * 1024 * 1024;
};

shell::ScriptHash to_script_hash(const HashRecord& r) {
  // Kind 1 is a style hash; any other kind is taken as a script hash.
  return {r.kind == 1 ? shell::ScriptHash::Kind::Style : shell::ScriptHash::Kind::Script,
          std::string(r.text)};
}
}  // namespace

std::optional<std::string> brotli_decompress(std::string_view stream,
                                             std::optional<size_t> expected_size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  // At least 64 bytes, so doubling always grows the buffer even for empty input or an expected
  // size of 0.
  out.resize(std::max<size_t>(expected_size.value_or(stream.size()), 64));
  size_t available_in = stream.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(stream.data());
  size_t written = 0;
  BrotliDecoderResult result;
  for (;;) {
    size_t available_out = out.size() - written;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data() + written);
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    written = out.size() - available_out;
    // Only NEEDS_MORE_OUTPUT loops; NEEDS_MORE_INPUT means a truncated stream and fails below.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    out.resize(out.size() * 2);
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the stream's end make it not one complete stream.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  // Drops the unused tail of the grown buffer.
  out.resize(written);
  return out;
}

std::optional<std::string> AssetCatalog::get(std::string_view key) const {
  const std::string full = shell::normalise_key(key);
  const FileEntry* entry = find(tables_.files, tables_.file_hash_key, tables_.file_pairs, full);
  if (!entry) return std::nullopt;
  const StreamRef& s = tables_.streams[entry->stream];
  return brotli_decompress(
      std::string_view(reinterpret_cast<const char*>(tables_.blob + s.offset), s.length), s.size);
}

std::unique_ptr<shell::AssetStream> AssetCatalog::open(std::string_view key) const {
  const std::string full = shell::normalise_key(key);
  const FileEntry* entry = find(tables_.files, tables_.file_hash_key, tables_.file_pairs, full);
  if (!entry) return nullptr;
  const StreamRef& s = tables_.streams[entry->stream];
  // Smaller files go to the base provider under the normalised key.
  if (s.size < shell::kStreamedAssetSize) return AssetProvider::open(full);
  return std::make_unique<BrotliAssetStream>(
      std::string_view(reinterpret_cast<const char*>(tables_.blob + s.offset), s.length), s.size);
}

std::vector<std::pair<std::string, std::string_view>> AssetCatalog::entries() const {
  std::vector<std::pair<std::string, std::string_view>> out;
  out.reserve(tables_.files.size());
  for (const FileEntry& f : tables_.files) {
    const StreamRef& s = tables_.streams[f.stream];
    // The bytes listed are the compressed stream, not the file's content.
    out.emplace_back(
        std::string(f.key),
        std::string_view(reinterpret_cast<const char*>(tables_.blob + s.offset), s.length));
  }
  return out;
}

std::vector<shell::ScriptHash> AssetCatalog::policy_hashes(std::string_view page_key) const {
  std::vector<shell::ScriptHash> out;
  const std::string full = shell::normalise_key(page_key);
  const PageEntry* page = find(tables_.pages, tables_.page_hash_key, tables_.page_pairs, full);
  // An unknown page gets only the global hashes.
  const size_t own = page ? tables_.page_lists[page->list].count : 0;
  out.reserve(tables_.global_hashes.size() + own);
  for (const HashRecord& r : tables_.global_hashes) out.push_back(to_script_hash(r));
  if (page) {
    const HashList& list = tables_.page_lists[page->list];
    for (const HashRecord& r : tables_.page_hashes.subspan(list.offset, list.count))
      out.push_back(to_script_hash(r));
  }
  return out;
}
}  // namespace context

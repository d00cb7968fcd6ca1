/*
 * Brotli-compresses each distinct content and writes the streams back to back into one payload
 * file in input order. Worker threads claim job indices in order and park finished results in
 * per-index slots, while the calling thread writes those slots strictly in order and records
 * offset, compressed length and raw size for each. One mutex and condition variable guard the job
 * counter, the written count, the slots and a stop flag.
 */
#include "compress.hpp"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <brotli/encode.h>

#include "context/asset_catalog.hpp"

namespace catalog_gen {
namespace {
// A 2^22-byte sliding window, brotli's default.
constexpr int kWindowBits = 22;

common::Result<std::string> compress_one(const Content& content, int quality) {
  std::string raw;
  raw.reserve(content.size);
  if (auto s = read_content(content, [&](std::string_view c) { raw.append(c); }); !s)
    return common::fail(s.error());
  std::string out(std::max<size_t>(BrotliEncoderMaxCompressedSize(raw.size()), 64), '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(quality, kWindowBits, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return common::fail("compress " + content.path.string() + ": brotli failed");
  out.resize(out_size);
  out.shrink_to_fit();
  const auto decoded = context::brotli_decompress(out, raw.size());
  if (!decoded || *decoded != raw)
    return common::fail("compress " + content.path.string() + ": stream does not decode to input");
  return out;
}
}  // namespace

common::Result<std::vector<context::StreamRef>> compress_all(const std::vector<Content>& contents,
                                                             const std::filesystem::path& payload,
                                                             int quality, unsigned jobs) {
  jobs = std::max(1u, jobs);
  // Finished streams wait here until every earlier one is written; workers stay at most
  // `window` streams ahead of the writer so memory stays bounded.
  const size_t window = size_t{jobs} * 4;
  std::vector<std::optional<common::Result<std::string>>> done(contents.size());
  std::mutex mutex;
  std::condition_variable changed;
  size_t next_job = 0, written = 0;
  bool stop = false;

  auto worker = [&] {
    for (;;) {
      size_t job;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          // With jobs 2 the window is 8: while written is 3, workers may take indices up to 10,
          // and index 11 waits until stream 3 is written.
          return stop || next_job >= contents.size() || next_job < written + window;
        });
        if (stop || next_job >= contents.size()) return;
        job = next_job++;
      }
      auto result = compress_one(contents[job], quality);
      {
        std::lock_guard lock(mutex);
        done[job] = std::move(result);
      }
      // Wakes the writer if it waits on this slot, and any workers held back by the window.
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < jobs; ++i) pool.emplace_back(worker);

  std::vector<context::StreamRef> refs;
  std::optional<std::string> error;
  std::ofstream out(payload, std::ios::binary | std::ios::trunc);
  if (!out) error = "write " + payload.string() + ": cannot open";
  uint64_t offset = 0;
  while (!error && written < contents.size()) {
    common::Result<std::string> stream;
    {
      std::unique_lock lock(mutex);
      // Results finishing out of order wait in their slots until the writer reaches them.
      changed.wait(lock, [&] { return done[written].has_value(); });
      stream = std::move(*done[written]);
      done[written].reset();
    }
    // The first failure in input order stops writing; streams after it are not written.
    if (!stream) {
      error = stream.error();
      break;
    }
    out.write(stream->data(), static_cast<std::streamsize>(stream->size()));
    refs.push_back({offset, stream->size(), contents[written].size});
    offset += stream->size();
    {
      std::lock_guard lock(mutex);
      // Incremented under the lock because workers read written in their wait predicate.
      ++written;
    }
    changed.notify_all();
  }
  {
    std::lock_guard lock(mutex);
    // Waiting workers return once stop is set; they are joined before returning because they hold
    // references to these locals.
    stop = true;
  }
  changed.notify_all();
  for (auto& t : pool) t.join();
  if (error) return common::fail(*error);
  // Flushing before the state check makes buffered write failures show up.
  out.flush();
  if (!out) return common::fail("write " + payload.string() + ": failed");
  return refs;
}
}  // namespace catalog_gen

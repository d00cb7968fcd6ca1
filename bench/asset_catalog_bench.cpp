// Latency of AssetCatalog::get (lookup + whole-stream brotli decode) for 4 KiB, 1 MiB, 32 MiB
// files.
#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <random>

#include "context/asset_catalog.hpp"

namespace {
// Text-like content that compresses roughly like script bundles do.
std::string content(size_t size, uint32_t seed) {
  static const char* words[] = {"function", "return", "const", "fish",  "tank", "=>",
                                "{",        "}",      "(",     ")",     ";",    "\n",
                                "value",    "index",  "0x1f",  "render"};
  // Each file gets its own seed, so its content is the same on every run while the three files
  // still differ from each other.
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) {
    // The table has exactly 16 entries, so rng() % 16 picks any of them.
    out += words[rng() % 16];
    out += ' ';
  }
  // The loop can overshoot by up to one word and a space; trimming makes the raw size exactly the
  // requested one, which is the raw length recorded for the stream.
  out.resize(size);
  return out;
}

std::string compress(const std::string& raw) {
  // The buffer starts at brotli's worst-case bound; n goes in as its capacity and comes back as
  // the bytes actually written, which the resize keeps.
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
  size_t n = out.size();
  // Quality 5 with a 22-bit window (4 MiB).
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const uint8_t*>(raw.data()), &n,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

// The fixture owns the blob and the arrays that tables points into, so these members must stay
// unchanged for as long as any catalog built from tables is used.
struct Fixture {
  std::string blob;
  std::vector<context::StreamRef> streams;
  std::vector<std::string> keys{"/small.js", "/medium.js", "/large.js"};
  std::vector<context::FileEntry> files;
  context::PerfectHash hash;
  context::CatalogTables tables;

  Fixture() {
    const size_t sizes[] = {4 << 10, 1 << 20, 32 << 20};
    for (size_t i = 0; i < 3; ++i) {
      const std::string stream = compress(content(sizes[i], static_cast<uint32_t>(i)));
      // The offset is the blob's length before the append, so the three streams lie back to back:
      // the small one at 0, then the medium one, then the large one.
      streams.push_back({blob.size(), stream.size(), sizes[i]});
      blob += stream;
    }
    hash = *context::build_perfect_hash(keys);
    // Walking the slots in order makes files[slot] the key stored in that slot, paired with its
    // key index, which is also the index of its stream.
    for (uint32_t k : hash.slot_keys) files.push_back({keys[k], k});
    tables.blob = reinterpret_cast<const unsigned char*>(blob.data());
    tables.streams = streams;
    tables.file_hash_key = hash.hash_key;
    tables.file_pairs = hash.pairs;
    tables.files = files;
  }
};

const Fixture& fixture() {
  // A function-local static: the 32 MiB compression runs once, on the first call, and never inside
  // a timed loop.
  static const Fixture f;
  return f;
}

void BM_Get(benchmark::State& state) {
  const context::AssetCatalog catalog(fixture().tables);
  // The arguments 0, 1 and 2 select the small, medium and large file.
  const std::string& key = fixture().keys[static_cast<size_t>(state.range(0))];
  size_t bytes = 0;
  for (auto _ : state) {
    auto data = catalog.get(key);
    // Summing the decoded sizes makes the reported throughput count uncompressed bytes.
    bytes += data->size();
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel(key);
}
BENCHMARK(BM_Get)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();

// catalog_gen: turns a web directory into the catalog compiled into the executable.
// Usage: catalog_gen --web DIR --out DIR --name NAME [--quality Q] [--jobs N]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "catalog_input.hpp"
#include "compress.hpp"
#include "context/perfect_hash.hpp"
#include "emit.hpp"

namespace fs = std::filesystem;
using namespace catalog_gen;

namespace {
struct Options {
  fs::path web, out;
  std::string name;
  int quality = 11;
  // hardware_concurrency may report 0, hence the floor of 1.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  // Arguments are read as flag and value pairs; an unknown flag rejects the command line, and a
  // non-numeric --quality or --jobs becomes 0 through atoi.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--web")
      o.web = value;
    else if (flag == "--out")
      o.out = value;
    else if (flag == "--name")
      o.name = value;
    else if (flag == "--quality")
      o.quality = std::atoi(value.c_str());
    else if (flag == "--jobs")
      o.jobs = static_cast<unsigned>(std::atoi(value.c_str()));
    else
      return std::nullopt;
  }
  // An even argc leaves a flag without its value, as in catalog_gen --web w --out, so it is
  // rejected like a missing required option.
  if (argc % 2 == 0 || o.web.empty() || o.out.empty() || o.name.empty()) return std::nullopt;
  return o;
}

// Keys of a map in slot order, checked to look up to themselves.
template <typename Value>
common::Result<std::vector<std::pair<std::string, Value>>> place(
    std::vector<std::pair<std::string, Value>> items, uint64_t& hash_key,
    std::vector<context::Displacement>& pairs) {
  std::vector<std::string> keys;
  for (auto& [k, v] : items) keys.push_back(k);
  // The built table gives a hash key, displacement pairs and, for each slot, the index of the item
  // placed there.
  auto built = context::build_perfect_hash(keys);
  if (!built) return common::fail(built.error());
  hash_key = built->hash_key;
  pairs = built->pairs;
  std::vector<std::pair<std::string, Value>> slots;
  for (uint32_t key_index : built->slot_keys) slots.push_back(items[key_index]);
  // Every key is looked up again through perfect_slot, so a table that does not map each key to
  // its own slot becomes an error here.
  for (const auto& [key, value] : items) {
    const auto slot = context::perfect_slot(key, hash_key, pairs, slots.size());
    if (!slot || slots[*slot].first != key) return common::fail("lookup of " + key + " fails");
  }
  return slots;
}

common::Result<nlohmann::json> generate(const Options& o) {
  auto input = read_web_dir(o.web);
  if (!input) return common::fail(input.error());
  // create_directories throws on failure; main catches it.
  fs::create_directories(o.out);
  const fs::path payload = o.out / (o.name + ".bin");
  auto streams = compress_all(input->streams, payload, o.quality, o.jobs);
  if (!streams) return common::fail(streams.error());

  Layout l;
  l.streams = std::move(*streams);
  l.global_hashes = input->global_hashes;
  std::vector<std::pair<std::string, uint32_t>> files, pages;
  // Identical hash lists are stored once: if a.html and b.html both list [x, y], one HashList of
  // offset 0 and count 2 is added and both pages point to list 0.
  std::map<std::vector<std::string>, uint32_t> lists;
  for (const InputFile& f : input->files) {
    files.emplace_back(f.key, f.stream);
    if (!f.page_hashes) continue;
    auto [it, fresh] =
        lists.try_emplace(*f.page_hashes, static_cast<uint32_t>(l.page_lists.size()));
    if (fresh) {
      l.page_lists.push_back({static_cast<uint32_t>(l.page_hashes.size()),
                              static_cast<uint32_t>(f.page_hashes->size())});
      l.page_hashes.insert(l.page_hashes.end(), f.page_hashes->begin(), f.page_hashes->end());
    }
    pages.emplace_back(f.key, it->second);
  }
  // Files and pages get separate tables, each with its own hash key and pairs.
  auto placed_files = place(std::move(files), l.file_hash_key, l.file_pairs);
  if (!placed_files) return common::fail(placed_files.error());
  l.files = std::move(*placed_files);
  auto placed_pages = place(std::move(pages), l.page_hash_key, l.page_pairs);
  if (!placed_pages) return common::fail(placed_pages.error());
  l.pages = std::move(*placed_pages);

  // The payload path is passed absolute so the assembler file's reference to it does not depend on
  // a working directory.
  if (auto s = emit(l, o.name, fs::absolute(payload), o.out / (o.name + ".S"),
                    o.out / (o.name + ".cpp"));
      !s)
    return common::fail(s.error());

  // rawBytes counts every file while distinctRawBytes counts each stream once, so their difference
  // is what sharing saved.
  uint64_t distinct = 0, compressed = 0;
  for (const Content& c : input->streams) distinct += c.size;
  for (const auto& s : l.streams) compressed += s.length;
  return nlohmann::json{
      {"keys", l.files.size()},           {"streams", l.streams.size()},
      {"rawBytes", input->raw_bytes},     {"distinctRawBytes", distinct},
      {"compressedBytes", compressed},    {"globalHashes", l.global_hashes.size()},
      {"pages", l.pages.size()},          {"pageLists", l.page_lists.size()},
      {"filePairs", l.file_pairs.size()}, {"pagePairs", l.page_pairs.size()}};
}
}  // namespace

// Exits 2 on bad usage, 1 on any failure or exception, and 0 after printing the stats JSON on
// stdout.
int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: catalog_gen --web DIR --out DIR --name NAME [--quality Q] [--jobs N]\n");
    return 2;
  }
  try {
    auto stats = generate(*options);
    if (!stats) {
      std::fprintf(stderr, "catalog_gen: %s\n", stats.error().c_str());
      return 1;
    }
    std::printf("%s\n", stats->dump().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "catalog_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}

#include "update/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include "common/debug_format.hpp"
#include "common/utf8.hpp"

namespace update::bundle_zip {
namespace {
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kEndSize = 22;
constexpr uint64_t kSearchWindow = kEndSize + 65'535;

// Offsets are 64-bit so that no sum of 32-bit fields can wrap.
struct Bytes {
  std::string_view data;
  uint64_t size() const { return data.size(); }
  uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(byte(at) | byte(at + 1) << 8); }
  uint32_t u32(uint64_t at) const {
    return static_cast<uint32_t>(byte(at)) | static_cast<uint32_t>(byte(at + 1)) << 8 |
           static_cast<uint32_t>(byte(at + 2)) << 16 | static_cast<uint32_t>(byte(at + 3)) << 24;
  }
  uint32_t byte(uint64_t at) const { return static_cast<unsigned char>(data[at]); }
};

common::Result<std::string> inflate_raw(std::string_view in, uint64_t declared,
                                        const std::string& name) {
  // One byte beyond the declared size is enough to show that a stream lies about it.
  const uint64_t limit = declared + 1;
  std::string out;
  out.reserve(declared);
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
    return common::fail("zip entry " + name +
                        " does not inflate: " + (zs.msg ? zs.msg : "decoder unavailable"));
  const unsigned char* next_in = reinterpret_cast<const unsigned char*>(in.data());
  uint64_t in_left = in.size();
  unsigned char chunk[65536];
  int rc = Z_OK;
  while (out.size() < limit) {
    const uInt in_now = static_cast<uInt>(std::min<uint64_t>(in_left, 1u << 30));
    zs.next_in = const_cast<unsigned char*>(next_in);
    zs.avail_in = in_now;
    const uint64_t room = std::min<uint64_t>(sizeof chunk, limit - out.size());
    zs.next_out = chunk;
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    const uint64_t consumed = in_now - zs.avail_in;
    next_in += consumed;
    in_left -= consumed;
    const uint64_t produced = room - zs.avail_out;
    out.append(reinterpret_cast<const char*>(chunk), produced);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && in_left == 0 && produced == 0) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
  }
  std::string message;
  if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
    message = zs.msg ? zs.msg : zError(rc);
  else if (rc != Z_STREAM_END && out.size() < limit)
    message = "deflate stream ends early";
  inflateEnd(&zs);
  if (!message.empty()) return common::fail("zip entry " + name + " does not inflate: " + message);
  return out;
}
}  // namespace

common::Result<std::vector<Entry>> read(std::string_view archive) {
  const Bytes zip{archive};
  const uint64_t len = zip.size();

  std::optional<uint64_t> end;
  const uint64_t high = len >= kEndSize ? len - kEndSize : 0;
  const uint64_t low = len >= kSearchWindow ? len - kSearchWindow : 0;
  for (uint64_t p = high + 1; p-- > low;) {
    if (p + 4 <= len && zip.u32(p) == kEndSignature) {
      end = p;
      break;
    }
  }
  if (!end) return common::fail("zip has no end of central directory");
  if (*end + 20 > len) return common::fail("zip truncated");

  const uint64_t count = zip.u16(*end + 10);
  uint64_t q = zip.u32(*end + 16);
  std::vector<Entry> entries;
  uint64_t total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (q + 4 > len) return common::fail("zip truncated");
    if (zip.u32(q) != kCentralSignature) return common::fail("zip central directory is malformed");
    if (q + 46 > len) return common::fail("zip truncated");
    const uint64_t name_len = zip.u16(q + 28);
    if (q + 46 + name_len > len) return common::fail("zip truncated");
    const uint16_t flags = zip.u16(q + 8);
    const uint16_t method = zip.u16(q + 10);
    const uint32_t crc = zip.u32(q + 16);
    const uint64_t packed = zip.u32(q + 20);
    const uint64_t size = zip.u32(q + 24);
    const uint64_t local = zip.u32(q + 42);
    const std::string_view raw_name = archive.substr(q + 46, name_len);
    if (!common::utf8::valid(raw_name)) return common::fail("zip entry name is not UTF-8");
    const std::string name(raw_name);
    if (flags & 1) return common::fail("zip entry " + name + " is encrypted");
    q += 46 + name_len + zip.u16(q + 30) + zip.u16(q + 32);

    // "/" alone names no directory: it is refused below like any unsafe name.
    if (name.size() > 1 && name.back() == '/') continue;
    if (!safe_name(name))
      return common::fail("zip entry name " + common::debug_text(name) + " is not allowed");
    total += size;
    if (total > kMaxTotalSize) return common::fail("zip inflates past the size limit");

    if (local + 4 > len) return common::fail("zip truncated");
    if (zip.u32(local) != kLocalSignature)
      return common::fail("zip entry " + name + " has no local header");
    if (local + 30 > len) return common::fail("zip truncated");
    const uint64_t start = local + 30 + zip.u16(local + 26) + zip.u16(local + 28);
    if (start + packed > len) return common::fail("zip truncated");
    const std::string_view stored = archive.substr(start, packed);

    std::string data;
    if (method == 0) {
      data.assign(stored);
    } else if (method == 8) {
      auto inflated = inflate_raw(stored, size, name);
      if (!inflated) return common::fail(std::move(inflated.error()));
      data = std::move(*inflated);
    } else {
      return common::fail("zip entry " + name + " uses unsupported method " +
                          std::to_string(method));
    }
    if (data.size() != size) return common::fail("zip entry " + name + " has the wrong size");
    const uLong actual = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                               static_cast<uInt>(data.size()));
    if (actual != crc) return common::fail("zip entry " + name + " fails its CRC");
    entries.push_back(Entry{name, std::move(data)});
  }
  return entries;
}
}  // namespace update::bundle_zip

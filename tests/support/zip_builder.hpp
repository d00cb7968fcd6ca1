// Builds zip archives in tests, with every field open to tampering.
#pragma once
// Tests name only the fields they tamper with.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {
// One archive entry. Optional fields left unset get values computed in ZipArchive::build. Set
// fields are written verbatim, even when they contradict the data.
struct ZipFile {
  std::string name;
  std::string data;
  uint16_t method = 8;  // 0 stored, 8 deflated; other numbers are written as given (stored)
  uint16_t flags = 0;
  std::optional<uint32_t> crc;           // default: the data's CRC-32
  std::optional<uint32_t> packed_size;   // default: the stored bytes' length
  std::optional<uint32_t> size;          // default: the data's length
  std::optional<uint32_t> local_offset;  // default: where the local header is written
  // Written only in the local header; the central header always starts with 0x02014b50.
  uint32_t local_signature = 0x04034b50;
  std::string extra;    // central and local extra field
  std::string comment;  // central-directory comment
};

// Negative window bits make zlib emit raw deflate, with no zlib header or trailer, as zip method 8
// expects. The buffer is sized by deflateBound plus slack so one Z_FINISH call can finish, then it
// is trimmed to total_out.
inline std::string deflate_raw(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Little-endian, low byte first: 0x1234 gives bytes 0x34 then 0x12. Bits above 16 are dropped.
inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 becomes bytes 50 4b 03 04.
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

struct ZipArchive {
  std::vector<ZipFile> files;
  std::optional<uint16_t> count;      // default: number of files
  std::optional<uint32_t> cd_offset;  // default: where the central directory starts
  std::string archive_comment;

  // Writes each local header followed by its name, extra field and stored bytes, and collects the
  // matching central header in a separate buffer. Then it appends the central directory and the
  // end record.
  std::string build() const {
    std::string out, central;
    for (const ZipFile& f : files) {
      // Any method other than 8 keeps the data as given, whatever method number the headers claim.
      const std::string stored = f.method == 8 ? deflate_raw(f.data) : f.data;
      const uint32_t crc = f.crc.value_or(static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(f.data.data()), f.data.size())));
      const uint32_t packed = f.packed_size.value_or(static_cast<uint32_t>(stored.size()));
      const uint32_t size = f.size.value_or(static_cast<uint32_t>(f.data.size()));
      // Taken before the header is appended, so by default it points at this entry's signature.
      const uint32_t offset = f.local_offset.value_or(static_cast<uint32_t>(out.size()));
      put32(out, f.local_signature);
      put16(out, 20);
      put16(out, f.flags);
      put16(out, f.method);
      // The modification time and date are both zero.
      put32(out, 0);
      put32(out, crc);
      put32(out, packed);
      put32(out, size);
      put16(out, f.name.size());
      put16(out, f.extra.size());
      out += f.name + f.extra + stored;

      put32(central, 0x02014b50);
      // "Version made by" and "version needed" are both 20.
      put16(central, 20);
      put16(central, 20);
      put16(central, f.flags);
      put16(central, f.method);
      put32(central, 0);
      put32(central, crc);
      put32(central, packed);
      put32(central, size);
      put16(central, f.name.size());
      put16(central, f.extra.size());
      put16(central, f.comment.size());
      put16(central, 0);
      put16(central, 0);
      put32(central, 0);
      put32(central, offset);
      central += f.name + f.extra + f.comment;
    }
    // Defaults to out's length before the central buffer is appended, which is exactly where the
    // directory begins.
    const uint32_t cd = cd_offset.value_or(static_cast<uint32_t>(out.size()));
    const uint32_t cd_size = static_cast<uint32_t>(central.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // One override fills both the entries-on-this-disk and the total-entries fields, so they
    // always agree.
    put16(out, count.value_or(files.size()));
    put16(out, count.value_or(files.size()));
    put32(out, cd_size);
    put32(out, cd);
    put16(out, archive_comment.size());
    out += archive_comment;
    return out;
  }
};
}  // namespace test_support

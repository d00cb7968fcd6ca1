/*
 * Reads a ZIP archive from memory or from a file. It checks the central directory and each local
 * header, and streams each entry's decoded bytes to a visitor while checking size and CRC. walk is
 * a template over two byte sources with one interface. MemoryBytes slices a view. FileBytes reads
 * through a cached window, uses pread for long ranges, and records the first read error instead of
 * stopping mid-parse. read collects every entry in memory. walk_file opens the file, walks it, and
 * lets a recorded read error replace the walk's own result.
 */
#include "update/zip_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

#include "common/debug_format.hpp"
#include "common/posix_file.hpp"
#include "common/utf8.hpp"

namespace update::bundle_zip {
namespace {
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kEndSize = 22;
// The end record can be followed by a comment of up to 65535 bytes, so the search covers the
// 22-byte record plus that much.
constexpr uint64_t kSearchWindow = kEndSize + 65'535;
// FileBytes hands entry data to its consumer in pieces of at most 1 MiB.
constexpr uint64_t kPiece = 1 << 20;

using Pieces = std::function<bool(std::string_view)>;

// The archive in memory. Offsets are 64-bit so that no sum of 32-bit fields can wrap.
struct MemoryBytes {
  std::string_view data;
  uint64_t size() const { return data.size(); }
  uint32_t byte(uint64_t at) const { return static_cast<unsigned char>(data[at]); }
  std::string_view text(uint64_t at, uint64_t n) const { return data.substr(at, n); }
  // Hands the range to `piece` in order; false when `piece` asked to stop.
  common::Result<bool> pieces(uint64_t at, uint64_t n, const Pieces& piece) const {
    return piece(data.substr(at, n));
  }
};

// The archive in a file, read through a window of the last bytes asked for.
class FileBytes {
 public:
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const { return size_; }
  uint32_t byte(uint64_t at) const { return static_cast<unsigned char>(text(at, 1)[0]); }
  std::string_view text(uint64_t at, uint64_t n) const {
    // A request outside the window refills it with at least 64 KiB from the requested offset.
    // Small header reads that follow then hit the cache: after a fill at 0, a u32 at 1000 reads no
    // file.
    if (at < window_at_ || at + n > window_at_ + window_.size()) fill(at, std::max(n, kWindow));
    // After a failed fill the window still has its full length of zero bytes. Parsing goes on over
    // zeros, and the error surfaces after the walk.
    return std::string_view(window_).substr(at - window_at_, n);
  }
  common::Result<bool> pieces(uint64_t at, uint64_t n, const Pieces& piece) const {
    std::string buffer;
    while (n > 0) {
      // The last piece is shorter: 2.5 MiB goes out as 1 MiB, 1 MiB and 0.5 MiB.
      buffer.resize(std::min(n, kPiece));
      PELMORA_TRY(read_at(at, buffer));
      if (!piece(buffer)) return false;
      at += buffer.size();
      n -= buffer.size();
    }
    return true;
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  static constexpr uint64_t kWindow = 65536;
  common::Status read_at(uint64_t at, std::string& out) const {
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return common::fail(common::os_error(errno));
      // pread giving 0 before the count is met means end of file was reached inside a range
      // already checked against the size.
      if (n == 0) return common::fail("the archive file got shorter");
      done += size_t(n);
    }
    return {};
  }
  // Callers check every range against the size first, so a failed read here is the file
  // changing under us or the disk failing: it is kept and reported after the walk.
  void fill(uint64_t at, uint64_t n) const {
    window_at_ = at;
    // The window is clipped at the end of the file.
    window_.assign(std::min(n, size_ - at), '\0');
    if (auto st = read_at(at, window_); !st && !error_) error_ = st.error();
  }
  int fd_;
  uint64_t size_;
  mutable std::string window_;
  mutable uint64_t window_at_ = 0;
  mutable std::optional<std::string> error_;
};

template <typename Bytes>
uint16_t u16(const Bytes& zip, uint64_t at) {
  // ZIP fields are little-endian.
  return static_cast<uint16_t>(zip.byte(at) | zip.byte(at + 1) << 8);
}
template <typename Bytes>
uint32_t u32(const Bytes& zip, uint64_t at) {
  const std::string_view b = zip.text(at, 4);
  return static_cast<uint32_t>(static_cast<unsigned char>(b[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[3])) << 24;
}

// Decodes one entry into `out`, stopping one byte past the declared size: enough to show that
// a stream lies about it. Gives the number of bytes produced.
template <typename Bytes>
common::Result<uint64_t> inflate_raw(const Bytes& zip, uint64_t at, uint64_t packed,
                                     uint64_t declared, const std::string& name,
                                     const std::function<void(std::string_view)>& out) {
  // Output stops one byte past the declared size. A stream declaring 100 bytes is cut off at 101,
  // and walk's size check sees 101 instead of 100 without the whole stream being decoded.
  const uint64_t limit = declared + 1;
  uint64_t produced_total = 0;
  z_stream zs{};
  // Negative window bits select raw deflate with no zlib header, the form ZIP stores.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
    return common::fail("zip entry " + name +
                        " does not inflate: " + (zs.msg ? zs.msg : "decoder unavailable"));
  unsigned char chunk[65536];
  int rc = Z_OK;
  auto feed = [&](std::string_view in) {
    const unsigned char* next_in = reinterpret_cast<const unsigned char*>(in.data());
    uint64_t in_left = in.size();
    while (produced_total < limit) {
      // avail_in is a uInt, so input goes to zlib at most 1 GiB per call.
      const uInt in_now = static_cast<uInt>(std::min<uint64_t>(in_left, 1u << 30));
      zs.next_in = const_cast<unsigned char*>(next_in);
      zs.avail_in = in_now;
      // room never exceeds what is left of the limit, so produced_total never passes it.
      const uint64_t room = std::min<uint64_t>(sizeof chunk, limit - produced_total);
      zs.next_out = chunk;
      zs.avail_out = static_cast<uInt>(room);
      rc = inflate(&zs, Z_NO_FLUSH);
      const uint64_t consumed = in_now - zs.avail_in;
      next_in += consumed;
      in_left -= consumed;
      const uint64_t produced = room - zs.avail_out;
      if (produced) out(std::string_view(reinterpret_cast<const char*>(chunk), produced));
      produced_total += produced;
      // Returning false stops the walk: at stream end, on a zlib error, or once the limit is
      // reached. Returning true asks for the next piece.
      if (rc == Z_STREAM_END) return false;
      if (rc == Z_BUF_ERROR && in_left == 0 && produced == 0) return true;  // next piece
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    }
    return false;
  };
  auto walked = zip.pieces(at, packed, feed);
  if (!walked) {
    inflateEnd(&zs);
    return common::fail(walked.error());
  }
  std::string message;
  // Hitting the limit without Z_STREAM_END is not reported here; walk's size check reports it.
  if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
    message = zs.msg ? zs.msg : zError(rc);
  else if (rc != Z_STREAM_END && produced_total < limit)
    message = "deflate stream ends early";
  inflateEnd(&zs);
  if (!message.empty()) return common::fail("zip entry " + name + " does not inflate: " + message);
  return produced_total;
}

// The whole reading, for an archive in memory or in a file: every check in its order, each
// entry's decoded bytes handed to the visitor.
template <typename Bytes>
common::Status walk(const Bytes& zip, EntryVisitor& visitor) {
  const uint64_t len = zip.size();

  std::optional<uint64_t> end;
  const uint64_t high = len >= kEndSize ? len - kEndSize : 0;
  const uint64_t low = len >= kSearchWindow ? len - kSearchWindow : 0;
  // Scans backward from the last offset where a 22-byte record fits, taking the signature nearest
  // the end. The p-- > low form lets low be 0 without wrapping.
  for (uint64_t p = high + 1; p-- > low;) {
    if (p + 4 <= len && u32(zip, p) == kEndSignature) {
      end = p;
      break;
    }
  }
  if (!end) return common::fail("zip has no end of central directory");
  // The fields read next reach the 4-byte directory offset at 16, up to byte 20.
  if (*end + 20 > len) return common::fail("zip truncated");

  const uint64_t count = u16(zip, *end + 10);
  uint64_t q = u32(zip, *end + 16);
  uint64_t total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (q + 4 > len) return common::fail("zip truncated");
    if (u32(zip, q) != kCentralSignature) return common::fail("zip central directory is malformed");
    if (q + 46 > len) return common::fail("zip truncated");
    const uint64_t name_len = u16(zip, q + 28);
    if (q + 46 + name_len > len) return common::fail("zip truncated");
    const uint16_t flags = u16(zip, q + 8);
    const uint16_t method = u16(zip, q + 10);
    const uint32_t crc = u32(zip, q + 16);
    const uint64_t packed = u32(zip, q + 20);
    const uint64_t size = u32(zip, q + 24);
    const uint64_t local = u32(zip, q + 42);
    const std::string name(zip.text(q + 46, name_len));
    if (!common::utf8::valid(name)) return common::fail("zip entry name is not UTF-8");
    if (flags & 1) return common::fail("zip entry " + name + " is encrypted");
    // Steps past the 46 fixed bytes, the name, the extra field and the comment.
    q += 46 + name_len + u16(zip, q + 30) + u16(zip, q + 32);

    // "/" alone names no directory: it is refused below like any unsafe name.
    if (name.size() > 1 && name.back() == '/') continue;
    if (!safe_name(name))
      return common::fail("zip entry name " + common::debug_text(name) + " is not allowed");
    // The limit is checked against declared sizes before any data of this entry is decoded.
    total += size;
    if (total > kMaxTotalSize) return common::fail("zip inflates past the size limit");

    if (local + 4 > len) return common::fail("zip truncated");
    if (u32(zip, local) != kLocalSignature)
      return common::fail("zip entry " + name + " has no local header");
    if (local + 30 > len) return common::fail("zip truncated");
    // Data starts after the 30-byte local header and its own name and extra lengths, which may
    // differ from the central ones.
    const uint64_t start = local + 30 + u16(zip, local + 26) + u16(zip, local + 28);
    if (start + packed > len) return common::fail("zip truncated");
    if (method != 0 && method != 8)
      return common::fail("zip entry " + name + " uses unsupported method " +
                          std::to_string(method));

    // The visitor can see begin and data for an entry that then fails its size or CRC check. end
    // comes only after both checks pass.
    visitor.begin(name, size);
    uLong actual = crc32(0L, Z_NULL, 0);
    uint64_t decoded = 0;
    auto out = [&](std::string_view piece) {
      actual = crc32_z(actual, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
      decoded += piece.size();
      visitor.data(piece);
    };
    if (method == 0) {
      PELMORA_TRY(zip.pieces(start, packed, [&](std::string_view piece) {
        out(piece);
        return true;
      }));
    } else {
      PELMORA_TRY(inflate_raw(zip, start, packed, size, name, out));
    }
    // For a stored entry decoded equals packed, so its two sizes must match.
    if (decoded != size) return common::fail("zip entry " + name + " has the wrong size");
    if (actual != crc) return common::fail("zip entry " + name + " fails its CRC");
    visitor.end();
  }
  return {};
}

// Collects the entries whole, as `read` gives them.
class Collect final : public EntryVisitor {
 public:
  std::vector<Entry> entries;
  void begin(const std::string& name, uint64_t size) override {
    entries.push_back(Entry{name, {}});
    // Reserving is bounded because the declared sizes were already summed against kMaxTotalSize.
    entries.back().data.reserve(size);
  }
  void data(std::string_view piece) override { entries.back().data.append(piece); }
  void end() override {}
};
}  // namespace

common::Result<std::vector<Entry>> read(std::string_view archive) {
  Collect collect;
  PELMORA_TRY(walk(MemoryBytes{archive}, collect));
  return std::move(collect.entries);
}

common::Status walk_file(const std::filesystem::path& archive, EntryVisitor& visitor) {
  const common::Fd fd = PELMORA_TRY(common::open_file(archive, O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return common::fail(common::os_error(errno));
  FileBytes bytes(fd.get(), uint64_t(st.st_size));
  common::Status result = walk(bytes, visitor);
  // A read error replaces even a successful walk, since the bytes parsed may have been zeros from
  // a failed fill.
  if (bytes.error()) result = common::fail(*bytes.error());
  return result;
}
}  // namespace update::bundle_zip

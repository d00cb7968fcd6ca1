/*
 * Parses absolute URLs into a Url with a character-by-character state machine whose states follow
 * the WHATWG URL standard, without base URLs and refusing file URLs. Url::parse trims and filters
 * the input, then moves through scheme, authority, host, port, path, query and fragment,
 * percent-encoding each part with an encode set that in_set defines. The accessors rebuild each
 * part as text and href joins them. percent_decode and parse_form_urlencoded go the other way,
 * turning form text into decoded name and value pairs.
 */
#include "common/url.hpp"

#include "common/url_host.hpp"
#include "common/utf8.hpp"

namespace common {
using namespace url_detail;

namespace {
bool in_set(unsigned char c, EncodeSet set) {
  // Control bytes, DEL and every byte above 0x7E are encoded in every set; each set then adds its
  // own characters on top.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      // The sets nest: special query and path extend query, and userinfo extends path, so userinfo
      // encodes the most.
      return in_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return in_set(c, EncodeSet::kQuery) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      return in_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}
}  // namespace

namespace url_detail {
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out += '%';
    // High nibble first, upper case: a space (0x20) becomes %20 and 0xE9 becomes %E9.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += static_cast<char>(c);
  }
}

std::string encoded(std::string_view in, EncodeSet set) {
  std::string out;
  // Bytes are encoded one at a time, so a multi-byte UTF-8 character becomes several escapes.
  for (unsigned char c : in) append_encoded(out, c, set);
  return out;
}
}  // namespace url_detail

namespace {
bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// A port equal to the scheme's value here is dropped while parsing; schemes without one keep any
// port.
std::optional<uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

bool single_dot(std::string_view s) {
  // OR with 0x20 folds case, so both %2e and %2E count as a dot.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool double_dot(std::string_view s) {
  if (s == "..") return true;
  auto dot_at = [&](size_t i, size_t& next) {
    if (i < s.size() && s[i] == '.') {
      next = i + 1;
      return true;
    }
    if (i + 2 < s.size() + 0 && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
      next = i + 3;
      return true;
    }
    return false;
  };
  size_t a = 0, b = 0;
  // Any mix of a literal dot and %2e twice with nothing after: ".%2E" gives a=1 and b=4, equal to
  // its size, so it counts.
  return dot_at(0, a) && dot_at(a, b) && b == s.size();
}

enum class State {
  kSchemeStart,
  kScheme,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kPathOrAuthority,
  kAuthority,
  kHost,
  kPort,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};
}  // namespace

Result<Url> Url::parse(std::string_view raw) {
  // Bytes up to 0x20, controls and space, are trimmed from both ends, then every tab, LF and CR
  // inside is removed.
  size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string input;
  for (size_t i = begin; i < end; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') input += raw[i];

  Url url;
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto invalid = [] { return fail("invalid URL"); };
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  // A state may decrement p so that another state reads the same character; one last step runs
  // with c at kEof just past the end.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
    // rest is the text after c, used to look ahead one character.
    const std::string_view rest = p + 1 < n ? std::string_view(input).substr(p + 1) : "";
    // Recomputed on every step, since the scheme is known only once its colon has been read.
    const bool special = url.special();
    switch (state) {
      case State::kSchemeStart:
        if (!is_alpha(c)) return fail("relative URL without a base");
        // Schemes are lower-cased as read, so "HTTPS:" gives "https".
        buffer += lower(static_cast<char>(c));
        state = State::kScheme;
        break;
      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          // Refused as soon as the scheme is known.
          if (url.scheme == "file") return fail("file URLs are not supported");
          if (url.special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (rest.starts_with('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // Anything else, such as "mailto:x", is an opaque path; setting it to empty makes
            // pathname and href use it instead of segments.
            url.opaque_path = "";
            state = State::kOpaquePath;
          }
        } else {
          return fail("relative URL without a base");
        }
        break;
      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        // With two slashes the second is skipped here; otherwise --p lets the ignore state read
        // this character again.
        if (c == '/' && rest.starts_with('/')) {
          ++p;
        } else {
          --p;
        }
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;
      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;
      case State::kAuthority:
        if (c == '@') {
          // A second @ means the earlier one belonged to the credentials; it is put back encoded,
          // so "user a@b@host" gives username a%40b.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            // Only the first colon splits username from password; later colons are encoded into
            // the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b,
                           EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return invalid();
          // Rewinds to the first buffered character, so kHost reads the text after the last @, or
          // the whole authority when there is none.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::kHost:
        // Colons between brackets belong to an IPv6 address, not to a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return invalid();
          auto host = parse_host(buffer, !special);
          if (!host) return invalid();
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          // Only special schemes fail here on an empty host.
          if (special && buffer.empty()) return invalid();
          auto host = parse_host(buffer, !special);
          if (!host) return invalid();
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;
      case State::kPort:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              // Checked after each digit, so port cannot overflow: "65536" fails at its last
              // digit.
              port = port * 10 + (d - '0');
              if (port > 65535) return invalid();
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          // Any other character, such as a letter, makes the port invalid.
          return invalid();
        }
        break;
      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;
      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          // ".." removes the last segment and, before the end, ? or #, adds an empty one: /a/b/..
          // gives /a/.
          if (double_dot(buffer)) {
            if (!url.path.empty()) url.path.pop_back();
            if (!slash) url.path.emplace_back();
          } else if (single_dot(buffer)) {
            // "/a/." gives /a/ likewise, while "/./a" gives just /a.
            if (!slash) url.path.emplace_back();
          } else {
            // Ordinary segments are kept, empty ones too, so "//" in a path yields an empty
            // segment.
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          // Encoded as buffered, which is why single_dot and double_dot must also recognise %2e.
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        break;
      case State::kOpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // Opaque paths encode only the C0 set, so spaces stay as they are.
          append_encoded(*url.opaque_path, static_cast<unsigned char>(c), EncodeSet::kC0);
        }
        break;
      case State::kQuery:
        if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // Special schemes also encode the apostrophe in a query.
          append_encoded(*url.query, static_cast<unsigned char>(c),
                         special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;
      case State::kFragment:
        if (c != kEof)
          append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
        break;
    }
    if (p >= n) break;  // a state that stepped back goes on
  }
  // Input that ends inside its scheme, such as "example" with no colon, is treated as relative.
  if (state == State::kSchemeStart || state == State::kScheme)
    return fail("relative URL without a base");
  return url;
}

bool Url::special() const {
  return special_scheme(scheme);
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::hostname() const {
  return host.value_or("");
}

std::string Url::port_text() const {
  return port ? std::to_string(*port) : "";
}

std::string Url::pathname() const {
  // Segments are each prefixed by a slash, so ["a", ""] gives /a/.
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  return out;
}

std::string Url::search() const {
  // An empty but present query prints nothing here, although href keeps its ?.
  return query && !query->empty() ? "?" + *query : "";
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : "";
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without a host, a path whose first segment is empty would print as // and parse back as an
    // authority; /. in front keeps it a path.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // Only a % followed by two hex digits decodes; a lone or malformed %, such as %zz, is kept as
    // it is.
    if (in[i] == '%' && i + 2 < in.size() + 0 && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto part : split(input, '&')) {
    // Empty parts, from && or a leading or trailing &, are skipped.
    if (part.empty()) continue;
    const size_t eq = part.find('=');
    std::string name(part.substr(0, eq));
    // Only the first = splits, so a=b=c gives name a and value b=c; a part without = gets an empty
    // value.
    std::string value(eq == std::string_view::npos ? "" : part.substr(eq + 1));
    // + turns into a space before decoding, so %2B still decodes to a literal +.
    for (auto* s : {&name, &value})
      for (char& c : *s)
        if (c == '+') c = ' ';
    pairs.emplace_back(utf8::lossy(percent_decode(name)), utf8::lossy(percent_decode(value)));
  }
  return pairs;
}
}  // namespace common

/*
 * Streams HTTPS GET requests through libcurl. HttpClient::get takes an easy handle from the pool
 * in Impl and configures it. It routes curl's header, body and progress callbacks into a Transfer,
 * which parses the head with read_head_line, hands the final head and then each body chunk to the
 * caller, and watches for stalls. How the transfer ended is then sorted into a StreamOutcome. TLS
 * sessions and name lookups are shared across handles through a curl share guarded by one mutex
 * per kind. fetch_small builds on get to collect a bounded body in memory.
 */
#include "update/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>
#include <vector>

#include "common/caught.hpp"
#include "common/https_tls.hpp"
#include "pelmora/build_config.hpp"

namespace update {
namespace {
std::string lower(std::string_view text) {
  std::string out(text);
  // Each byte goes through unsigned char, so tolower never sees a negative value.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Only the trailing side strips CR and LF, since curl passes header lines with their line
  // ending.
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool is_followed_redirect(const ResponseHead& head) {
  switch (head.status) {
    case 300:
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      // A 3xx with a Location is followed by curl, so it counts as interim like a 1xx. A 3xx
      // without one is final.
      return head.header("location") != nullptr;
    default:
      return false;
  }
}

// State of one transfer, reached from curl's callbacks.
struct Transfer {
  // These point at the caller's callbacks, which outlive the transfer because get returns only
  // after curl_easy_perform.
  const HttpClient::OnHead* on_head = nullptr;
  const HttpClient::OnData* on_data = nullptr;
  ResponseHead head;
  // Set when on_head is called, so on_head runs at most once per transfer.
  bool final_head = false;
  // Holds the first refusal or thrown text. Once it is set the outcome is Rejected, whatever curl
  // reports.
  std::optional<std::string> rejected;
  uint64_t received = 0;
  std::chrono::seconds stall{60};
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
  // The download count at the last progress call; a change in it counts as progress.
  curl_off_t last_count = 0;
  bool stalled = false;

  void saw_bytes() noexcept { last_byte = std::chrono::steady_clock::now(); }

  // What a callback throws fails the transfer with its text: nothing may unwind through curl.
  // Call it inside a catch block.
  void reject_caught() noexcept { rejected = common::caught_string(); }

  // A transfer that delivers nothing for the stall time is given up, so retries can run.
  static int check_stall(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) noexcept {
    auto* t = static_cast<Transfer*>(user);
    // curl calls this periodically even when no data flows, and only a change in the downloaded
    // total restarts the clock. A non-zero return makes curl abort the transfer.
    if (now != t->last_count) {
      t->last_count = now;
      t->saw_bytes();
    } else if (std::chrono::steady_clock::now() - t->last_byte >= t->stall) {
      t->stalled = true;
      return 1;
    }
    return 0;
  }

  static size_t header_line(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->saw_bytes();
    try {
      // Only the line that ends a head goes further; every other line just accumulates into head.
      if (!read_head_line(std::string_view(data, n), t->head)) return n;
      // For example, a 100 Continue or a 302 with Location ends a head that more heads will
      // follow, while a 200 or a 404 is final.
      bool interim = t->head.status < 200 || is_followed_redirect(t->head);
      if (!interim && !t->final_head) {
        t->final_head = true;
        if (auto st = (*t->on_head)(t->head); !st) {
          t->rejected = st.error();
          // Returning a count other than n makes curl abort with a write error.
          return 0;
        }
      }
    } catch (...) {
      t->reject_caught();
      return 0;
    }
    return n;
  }

  static size_t body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    try {
      if (auto st = (*t->on_data)(std::string_view(data, n)); !st) {
        t->rejected = st.error();
        return 0;
      }
    } catch (...) {
      t->reject_caught();
      return 0;
    }
    // Counts only bytes the caller accepted.
    t->received += n;
    return n;
  }

  // The connection closed cleanly before the announced length: libcurl's "transfer closed
  // with N bytes remaining to read". A body cut short without an announced length (a
  // chunked one) is not counted.
  bool ended_early(CURLcode rc) const {
    auto length = head.content_length();
    // Example: an announced length of 1000 with 600 received and a partial-file code gives true.
    // Under chunked encoding content_length gives none, so the result is false.
    return rc == CURLE_PARTIAL_FILE && length && received < *length;
  }
};
}  // namespace

bool read_head_line(std::string_view line, ResponseHead& head) {
  if (line.starts_with("HTTP/")) {
    // A status line resets the head, so a redirect's headers do not carry over into the final
    // head.
    head = {};
    // Example: "HTTP/1.1 404 Not Found\r\n" gives rest "404 Not Found\r\n", code "404" and reason
    // "Not Found".
    std::string_view rest =
        line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
    std::string_view code = rest.substr(0, rest.find(' '));
    // A code that does not parse leaves status at 0 from the reset.
    std::from_chars(code.data(), code.data() + code.size(), head.status);
    if (rest.size() > code.size()) head.reason = std::string(trim(rest.substr(code.size())));
    return false;
  }
  if (trim(line).empty()) return true;
  size_t colon = line.find(':');
  // A line without a colon is ignored.
  if (colon != std::string_view::npos)
    head.headers[lower(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
  return false;
}

bool is_https(std::string_view url) {
  return url.starts_with(kAddressPrefix);
}

std::string status_failure(const ResponseHead& head) {
  std::string text = "download failed: HTTP status " + std::to_string(head.status);
  if (!head.reason.empty()) text += " " + head.reason;
  return text;
}

const std::string* ResponseHead::header(std::string_view lower_name) const {
  // The name is copied because the map's find takes a std::string key.
  auto it = headers.find(std::string(lower_name));
  return it == headers.end() ? nullptr : &it->second;
}

std::optional<uint64_t> ResponseHead::content_length() const {
  const std::string* value = header("content-length");
  if (!value || value->empty()) return std::nullopt;
  // With chunked transfer encoding, any Content-Length is disregarded.
  if (const std::string* te = header("transfer-encoding"); te && lower(*te).contains("chunked"))
    return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  // Trailing text, a sign or overflow gives none: "12abc" and "-1" both fail.
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

// Shared by every copy of an HttpClient. mutex guards idle only; share_locks serve curl's share.
struct HttpClient::Impl {
  HttpLimits limits;
  std::mutex mutex;
  // Idle handles for the next request.
  std::vector<CURL*> idle;
  // TLS sessions and name lookups shared by every handle of the client: a new connection
  // resumes a session instead of a full handshake. Each idle handle keeps its own connection
  // open; a connection pool shared between handles of different threads would leave a request
  // that waits for a busy connection asleep until its poll times out.
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  Impl() {
    share = curl_share_init();
    // A share that cannot be created is left null, and http_client then refuses to build a client.
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    // curl calls back with this pointer, so Impl must stay put: it lives behind a shared_ptr and
    // cannot be copied.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    for (curl_lock_data data : {CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
      curl_share_setopt(share, CURLSHOPT_SHARE, data);
  }
  ~Impl() {
    // Only idle handles are here; get gives each handle back before returning.
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share) curl_share_cleanup(share);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // A mutex throws only when misused; curl has no way to hear of a failed lock, so that ends
  // the process rather than unwinding through curl.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
    static_cast<Impl*>(user)->share_locks[size_t(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) noexcept {
    static_cast<Impl*>(user)->share_locks[size_t(data)].unlock();
  }

  CURL* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        // Reset clears the previous request's options but keeps its open connection, so every
        // request is configured anew.
        curl_easy_reset(h);
        return h;
      }
    }
    // Created outside the lock; a null result is reported by get.
    return curl_easy_init();
  }

  void give_back(CURL* h) {
    std::lock_guard lock(mutex);
    idle.push_back(h);
  }
};

namespace {
const std::string& user_agent() {
  // Built once on first use and reused by every request.
  static const std::string agent = "Pelmora-Desktop/" + std::string(build_config::kVersion);
  return agent;
}

// The settings every request of the client uses; the first failing option's text is returned.
Status configure(CURL* h, const HttpLimits& limits, CURLSH* share,
                 std::string* tls_failure = nullptr) {
  auto set = [&](auto option, auto value) -> bool {
    return curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  // The TLS settings come from apply_tls, and its failure is returned unchanged.
  if (auto tls = common::https::apply_tls(h, tls_failure); !tls) return tls;
  // Stops at the first option curl refuses. NOSIGNAL keeps curl from using signals for timeouts,
  // since requests run on several threads.
  bool ok = set(CURLOPT_USERAGENT, user_agent().c_str()) &&
            set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
            set(CURLOPT_FOLLOWLOCATION, 1L) && set(CURLOPT_MAXREDIRS, 10L) &&
            set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count())) &&
            set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && set(CURLOPT_NOSIGNAL, 1L) &&
            (!share || set(CURLOPT_SHARE, share));
  if (!ok) return common::fail("the HTTP library refused a client setting");
  return {};
}
}  // namespace

const HttpLimits& HttpClient::limits() const {
  return impl_->limits;
}

StreamOutcome HttpClient::get(std::string_view url, const std::vector<std::string>& extra_headers,
                              std::chrono::seconds timeout, const OnHead& on_head,
                              const OnData& on_data) const {
  CURL* h = impl_->take();
  if (!h) return {StreamOutcome::Kind::SendFailed, "cannot create a transfer"};
  Transfer t;
  t.on_head = &on_head;
  t.on_data = &on_data;
  t.stall = impl_->limits.stall;
  // curl writes its detailed error text here. Zeroing it means an empty buffer falls back to
  // curl_easy_strerror.
  char errbuf[CURL_ERROR_SIZE] = {};
  // An owned, NUL-terminated copy, since a string_view need not end in NUL.
  std::string address(url);
  curl_slist* headers = nullptr;
  for (const std::string& line : extra_headers) headers = curl_slist_append(headers, line.c_str());

  std::string tls_failure;
  StreamOutcome out;
  if (auto st = configure(h, impl_->limits, impl_->share, &tls_failure); !st) {
    out = {StreamOutcome::Kind::SendFailed, st.error()};
  } else {
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // A timeout of 0 means no overall limit to curl.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::check_stall);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Progress callbacks run only when NOPROGRESS is cleared, and check_stall depends on them.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl_easy_perform(h);
    // A stall message and then a TLS failure replace curl's text in turn, so the TLS failure wins.
    std::string reason = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (t.stalled) reason = "no data received for " + std::to_string(t.stall.count()) + " seconds";
    if (!tls_failure.empty()) reason = tls_failure;
    // A refusal wins over any curl code, because aborting from a callback itself makes curl fail.
    if (t.rejected) {
      out = {StreamOutcome::Kind::Rejected, *t.rejected};
    } else if (rc == CURLE_OK) {
      // If no head was judged final during the transfer, on_head still sees the last head once, so
      // the caller can refuse it.
      if (!t.final_head) {
        try {
          if (auto st = on_head(t.head); !st) out = {StreamOutcome::Kind::Rejected, st.error()};
        } catch (...) {
          t.reject_caught();
          out = {StreamOutcome::Kind::Rejected, *t.rejected};
        }
      }
    } else if (t.final_head) {
      // A failure after the final head is a body failure, flagged when the server closed early.
      out = {StreamOutcome::Kind::BodyFailed, reason, t.ended_early(rc)};
    } else {
      out = {StreamOutcome::Kind::SendFailed, reason};
    }
  }
  // The handle no longer points at this call's buffers once it is reset on its next use.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  // The TLS callback data and the header list are detached as well, before the list is freed.
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(nullptr));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(headers);
  impl_->give_back(h);
  return out;
}

Result<HttpClient> http_client(HttpLimits limits) {
  common::https::init_library();
  auto impl = std::make_shared<HttpClient::Impl>();
  impl->limits = limits;
  // This probe handle checks that libcurl accepts every setting and then becomes the first idle
  // handle.
  CURL* probe = curl_easy_init();
  if (!probe) return common::fail("cannot initialise the HTTP library");
  if (!impl->share) {
    curl_easy_cleanup(probe);
    return common::fail("cannot initialise the HTTP library");
  }
  Status st = configure(probe, limits, impl->share);
  // Pushed even on failure, so that Impl's destructor cleans it up.
  impl->idle.push_back(probe);
  if (!st) return common::fail(st.error());
  return HttpClient(std::move(impl));
}

Result<std::string> fetch_small(const HttpClient& client, std::string_view url) {
  if (!is_https(url)) return common::fail(std::string(kNotHttps));
  std::string body;
  auto on_head = [&](const ResponseHead& head) -> Status {
    // A 4xx or 5xx is refused at the head, so no error body is downloaded.
    if (head.status >= 400 && head.status <= 599) return common::fail(status_failure(head));
    // Refuse at once what could only end above the limit.
    if (auto length = head.content_length(); length && *length > kDownloadLimit)
      return common::fail(std::string(kTooLarge));
    return {};
  };
  auto on_data = [&](std::string_view chunk) -> Status {
    // Checked before appending, so body never passes the limit, even without a Content-Length.
    if (body.size() + chunk.size() > kDownloadLimit) return common::fail(std::string(kTooLarge));
    body.append(chunk);
    return {};
  };
  StreamOutcome out = client.get(url, {}, client.limits().small, on_head, on_data);
  switch (out.kind) {
    case StreamOutcome::Kind::Done:
      return body;
    case StreamOutcome::Kind::SendFailed:
      return common::fail("download failed: " + out.error);
    case StreamOutcome::Kind::BodyFailed:
      return common::fail("download interrupted: " + out.error);
    case StreamOutcome::Kind::Rejected:
      // Rejected already carries the callback's own text, which is returned without a prefix.
      break;
  }
  return common::fail(out.error);
}
}  // namespace update

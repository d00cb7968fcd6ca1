// Response heads as the HTTP library hands them over line by line, Content-Length and the
// total of Content-Range: names come out in lower case, names and values trimmed, numbers
// only from digits, and a head written out again reads back the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "update/http_client.hpp"
#include "update/resumable_download.hpp"

namespace {
// No blank before, and no blank or line end after.
bool trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return s.empty() ||
         (!blank(s.front()) && !blank(s.back()) && s.back() != '\r' && s.back() != '\n');
}

bool digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

void check_range_total(std::string_view value) {
  const auto total = update::content_range_total(value);
  if (!total) return;
  std::string_view number = value.substr(value.rfind('/') + 1);
  if (number.starts_with('+')) number.remove_prefix(1);
  FUZZ_CHECK(digits(number));
}

// Reads lines off `text` up to the empty line that ends a head, or to its end.
update::ResponseHead read_head(std::string_view& text, bool& ended) {
  update::ResponseHead head;
  ended = false;
  while (!text.empty() && !ended) {
    const size_t lf = text.find('\n');
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    ended = update::read_head_line(text.substr(0, end), head);
    text.remove_prefix(end);
  }
  return head;
}

void check_head(const update::ResponseHead& head) {
  FUZZ_CHECK(trimmed(head.reason));
  std::string again = "HTTP/1.1 " + std::to_string(head.status);
  if (!head.reason.empty()) again += " " + head.reason;
  again += "\r\n";
  for (const auto& [name, value] : head.headers) {
    FUZZ_CHECK(trimmed(name) && trimmed(value));
    FUZZ_CHECK(name.find(':') == std::string::npos);
    for (char c : name) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    check_range_total(value);
    again += name + ": " + value + "\r\n";
  }
  if (const auto length = head.content_length()) {
    FUZZ_CHECK(digits(*head.header("content-length")));
    FUZZ_CHECK(std::stoull(*head.header("content-length")) == *length);
  }
  FUZZ_CHECK(update::status_failure(head).starts_with("download failed: HTTP status " +
                                                      std::to_string(head.status)));
  again += "\r\n";
  std::string_view rest = again;
  bool ended = false;
  const auto reread = read_head(rest, ended);
  FUZZ_CHECK(ended && rest.empty());
  FUZZ_CHECK(reread.status == head.status && reread.reason == head.reason);
  FUZZ_CHECK(reread.headers == head.headers);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_range_total(text);
  // Interim heads come before the final one, each ended by an empty line.
  while (!text.empty()) {
    bool ended = false;
    check_head(read_head(text, ended));
  }
  return 0;
}

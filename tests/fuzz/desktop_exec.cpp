// Desktop Entry Exec quoting: an application entry written for a program and its arguments,
// as the link handler's entry is, read back by the Desktop Entry rules gives exactly the
// program, the arguments and the name. The reader here follows those rules: a value starts
// after the blanks that follow "=", its string escapes are undone, then the Exec quoting, then
// "%%" stands for "%" and any other "%" starts a field code, which stands alone.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "common/desktop_entry.hpp"

namespace {
namespace entry = common::desktop_entry;

std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

struct Argument {
  std::string text;
  bool field_code = false;  // `text` is the code, "%u" say
};

std::optional<std::vector<Argument>> exec_arguments(std::string_view line) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::vector<Argument> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string raw;
    const bool quoted = line[i] == '"';
    if (quoted) {
      for (++i;;) {
        if (i == line.size()) return std::nullopt;
        const char c = line[i++];
        if (c == '"') break;
        if (c == '`' || c == '$') return std::nullopt;  // only escaped inside quotes
        if (c == '\\') {
          if (i == line.size()) return std::nullopt;
          const char next = line[i++];
          if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
          raw += next;
        } else {
          raw += c;
        }
      }
      if (i < line.size() && line[i] != ' ') return std::nullopt;
    } else {
      for (; i < line.size() && line[i] != ' '; ++i) {
        if (kReserved.find(line[i]) != std::string_view::npos) return std::nullopt;
        raw += line[i];
      }
    }
    Argument arg;
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] != '%') {
        arg.text += raw[k];
      } else if (k + 1 < raw.size() && raw[k + 1] == '%') {
        arg.text += '%';
        ++k;
      } else if (!quoted && raw.size() == 2) {
        arg = {raw, true};
        break;
      } else {
        return std::nullopt;
      }
    }
    out.push_back(std::move(arg));
  }
  return out;
}

// The group's keys and their raw values; none when a line is neither a key nor the group.
std::optional<std::map<std::string, std::string>> keys_of(std::string_view text) {
  std::map<std::string, std::string> keys;
  if (!text.starts_with("[Desktop Entry]\n")) return std::nullopt;
  text.remove_prefix(16);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || line.find('\r') != std::string_view::npos)
      return std::nullopt;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    while (key.ends_with(' ')) key.remove_suffix(1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    if (!keys.emplace(key, value).second) return std::nullopt;
  }
  return keys;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The program, then its arguments, separated by NUL bytes as no path holds one. The program
  // path is the entry's name too.
  std::vector<std::string> parts;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const size_t end = input.find('\0');
    parts.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  const std::string& program = parts.front();
  const std::vector<std::string> args(parts.begin() + 1, parts.end());

  const std::string text = entry::application(program, entry::exec_line(program, args) + " %u");
  const auto keys = keys_of(text);
  FUZZ_CHECK(keys);
  FUZZ_CHECK(keys->contains("Name") && keys->contains("Exec"));
  FUZZ_CHECK(unescape(keys->at("Name")) == program);
  const auto line = unescape(keys->at("Exec"));
  FUZZ_CHECK(line);
  const auto read = exec_arguments(*line);
  FUZZ_CHECK(read);
  FUZZ_CHECK(read->size() == args.size() + 2);
  FUZZ_CHECK(!read->front().field_code && read->front().text == program);
  for (size_t i = 0; i < args.size(); ++i)
    FUZZ_CHECK(!(*read)[i + 1].field_code && (*read)[i + 1].text == args[i]);
  FUZZ_CHECK(read->back().field_code && read->back().text == "%u");
  return 0;
}

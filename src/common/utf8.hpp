// UTF-8 checks, lossy decoding and Unicode white-space trimming.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common::utf8 {
// Decodes the code point at `pos` and advances past it; on an ill-formed sequence
// gives nothing and advances past its maximal subpart (at least one byte).
std::optional<char32_t> next(std::string_view text, std::size_t& pos);

bool valid(std::string_view text);

// Every ill-formed sequence becomes U+FFFD.
std::string lossy(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void append(std::string& out, char32_t cp);

// Unicode White_Space, as the page's texts may carry any of it.
bool is_white_space(char32_t cp);

// Removes white space from both ends; ill-formed bytes are not white space.
std::string_view trim_white_space(std::string_view text);
}  // namespace common::utf8

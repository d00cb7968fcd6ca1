// Proof that a download comes from the game's publisher: minisign signatures and SHA-256.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/sha256.hpp"

namespace update {
// Checks `data` against a base64-encoded minisign signature file with `public_key`: base64 of
// the text of a minisign public-key file (the build's is build_config::kUpdatePublicKey).
// Prehashed (BLAKE2b-512) and legacy signatures are both accepted.
common::Status verify_with(std::string_view public_key, std::string_view data,
                           std::string_view signature);

// The same for the bytes of a file, read in pieces for a prehashed signature; a file that
// cannot be read gives the system's error text.
common::Status verify_file_with(std::string_view public_key, const std::filesystem::path& file,
                                std::string_view signature);

using common::sha256_hex;
}  // namespace update

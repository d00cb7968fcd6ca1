// Asset requests: the keys tried for a request path, their content types, and the bundle
// name rule, whose accepted names stay inside the directory they are joined to.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "check.hpp"
#include "common/utf8.hpp"
#include "shell/bridge/content_type.hpp"
#include "shell/bridge/csp.hpp"
#include "update/safe_name.hpp"

namespace {
void stays_inside(std::string_view name) {
  if (!update::bundle_zip::safe_name(name)) return;
  FUZZ_CHECK(name.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos);
  const std::filesystem::path root = "/bundle";
  const std::string joined = (root / name).lexically_normal().string();
  FUZZ_CHECK(joined.starts_with("/bundle/") && joined.size() > 8);
  FUZZ_CHECK(joined.find("/../") == std::string::npos && !joined.ends_with("/.."));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  stays_inside(path);
  const auto keys = shell::candidate_keys(path);
  FUZZ_CHECK(keys.size() == 4 && keys.back() == "/index.html");
  for (const std::string& key : keys) {
    FUZZ_CHECK(key.starts_with('/') && common::utf8::valid(key));
    const std::string_view type = shell::content_type_for(key);
    FUZZ_CHECK(!type.empty());
    if (key.ends_with(".html")) FUZZ_CHECK(type == "text/html; charset=utf-8");
    // The bundle provider's view of the key.
    std::string_view name = key;
    while (name.starts_with('/')) name.remove_prefix(1);
    stays_inside(name);
  }
  return 0;
}

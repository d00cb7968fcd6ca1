/*
 * Reads the main window's launch options from the command line and renders them as two init
 * scripts for the page. read_launch_flags produces a LaunchFlags. launch_record_script and
 * locale_seed_script each take one of its fields and return script text.
 */
#include "core/launch_flags.hpp"

#include <algorithm>
#include <array>

namespace window_mode {
namespace {
constexpr std::array<std::string_view, 13> kLocales = {"en-GB", "tr-TR", "de",   "fr", "es-419",
                                                       "pt-BR", "ru",    "ja",   "ko", "zh-Hans",
                                                       "it",    "pl",    "th-TH"};
constexpr std::string_view kLocalePrefix = "--locale=";
}  // namespace

LaunchFlags read_launch_flags(std::span<const std::string> args) {
  LaunchFlags flags;
  for (const auto& arg : args) {
    if (arg == "--tray") flags.tray = true;
    // Only the first "--locale=" value that names one of the 13 listed codes is kept. The match is
    // exact and case-sensitive. For example, "--locale=xx --locale=de --locale=fr" yields "de":
    // "xx" is skipped and "fr" arrives after a locale is set.
    if (!flags.locale && arg.starts_with(kLocalePrefix)) {
      std::string_view code = std::string_view(arg).substr(kLocalePrefix.size());
      if (std::ranges::find(kLocales, code) != kLocales.end()) flags.locale = std::string(code);
    }
  }
  return flags;
}

std::string launch_record_script(bool tray) {
  // For tray true this gives
  // window.__PELMORA_LAUNCH__=Object.freeze({fullscreen:false,tray:true});
  return std::string("window.__PELMORA_LAUNCH__=Object.freeze({fullscreen:false,tray:") +
         (tray ? "true" : "false") + "});";
}

std::string locale_seed_script(const std::optional<std::string>& locale) {
  if (!locale) return {};
  // The try/catch keeps a page whose storage throws from failing to load. An existing stored
  // choice is never overwritten.
  return "try{if(!localStorage.getItem('pelmora-locale'))localStorage.setItem('pelmora-locale','" +
         *locale + "')}catch{}";
}
}  // namespace window_mode

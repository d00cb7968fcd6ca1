/*
 * Checks how command-line arguments become launch flags and the two init scripts built from them.
 * Each parameterized Case passes an argument list to read_launch_flags and compares the whole
 * LaunchFlags result, which holds the tray flag first and the optional locale second. The other
 * tests cover every accepted locale code and pin the exact script texts.
 */
#include "core/launch_flags.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_name.hpp"

namespace {
using test_support::PrintTo;
using window_mode::LaunchFlags;

struct Case {
  const char* name;
  std::vector<std::string> args;
  LaunchFlags expected;
};

class ReadLaunchFlags : public testing::TestWithParam<Case> {};

TEST_P(ReadLaunchFlags, ReadsTrayAndLocale) {
  EXPECT_EQ(window_mode::read_launch_flags(GetParam().args), GetParam().expected);
}

// The cases show the rules. --tray must be a whole argument in exact case and may appear anywhere,
// even as the first entry. A locale needs the --locale= form, exact case and a non-empty code, and
// an unaccepted code such as xx is skipped so that the next accepted one wins.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ReadLaunchFlags,
    testing::Values(
        Case{"Nothing", {"/usr/bin/pelmora"}, {false, std::nullopt}},
        Case{"Tray", {"pelmora", "--tray"}, {true, std::nullopt}},
        Case{"TrayAfterOthersAndRepeated",
             {"pelmora", "x", "--tray", "--tray"},
             {true, std::nullopt}},
        Case{"TrayInOtherCase", {"pelmora", "--Tray"}, {false, std::nullopt}},
        Case{"TrayWithValue", {"pelmora", "--tray=1"}, {false, std::nullopt}},
        Case{"Locale", {"pelmora", "--locale=de"}, {false, "de"}},
        Case{"FirstAcceptedLocaleWins",
             {"pelmora", "--locale=xx", "--locale=zh-Hans", "--locale=ja"},
             {false, "zh-Hans"}},
        Case{"LocaleInOtherCase", {"pelmora", "--locale=DE"}, {false, std::nullopt}},
        Case{"LocaleWithoutEquals", {"pelmora", "--locale", "de"}, {false, std::nullopt}},
        Case{"EmptyLocale", {"pelmora", "--locale="}, {false, std::nullopt}},
        Case{"ProgramPathCounts", {"--tray"}, {true, std::nullopt}},
        Case{"Both", {"pelmora", "--locale=es-419", "--tray"}, {true, "es-419"}}),
    test_support::CaseName());

TEST(ReadLaunchFlags, AcceptsEachOfTheThirteenCodes) {
  for (const char* code : {"en-GB", "tr-TR", "de", "fr", "es-419", "pt-BR", "ru", "ja", "ko",
                           "zh-Hans", "it", "pl", "th-TH"}) {
    const std::vector<std::string> args{"pelmora", std::string("--locale=") + code};
    EXPECT_EQ(window_mode::read_launch_flags(args).locale, code);
  }
}

TEST(InitScripts, AreTheExactTexts) {
  EXPECT_EQ(window_mode::launch_record_script(true),
            "window.__PELMORA_LAUNCH__=Object.freeze({fullscreen:false,tray:true});");
  EXPECT_EQ(window_mode::launch_record_script(false),
            "window.__PELMORA_LAUNCH__=Object.freeze({fullscreen:false,tray:false});");
  // The seed writes the locale only when none is stored yet, and the empty catch swallows a
  // storage error, so an earlier stored choice is kept.
  EXPECT_EQ(window_mode::locale_seed_script("pt-BR"),
            "try{if(!localStorage.getItem('pelmora-locale'))"
            "localStorage.setItem('pelmora-locale','pt-BR')}catch{}");
  // Without a locale the seed script is the empty string, not an absent script.
  EXPECT_EQ(window_mode::locale_seed_script(std::nullopt), "");
}
}  // namespace

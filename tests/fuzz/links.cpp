// Links of a later launch, from its command line through the link plug-in to the page events:
// the events are exactly the arguments that parse as "pelmora" links a rule accepts, in order,
// each sent in its normal form, which parses again to itself and is accepted by the same rule.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "core/links.hpp"
#include "core/maintenance.hpp"
#include "shell/plugins/deep_link.hpp"
#include "support/fake_app.hpp"

namespace {
// The arguments, separated by NUL bytes as no argument holds one; the program path first.
std::vector<std::string> arguments(std::string_view input) {
  std::vector<std::string> args;
  for (;;) {
    const size_t end = input.find('\0');
    args.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) return args;
    input.remove_prefix(end + 1);
  }
}

// The event and the text a link is sent as, if a rule accepts it.
std::optional<std::pair<std::string, std::string>> sent_as(const common::Url& link) {
  const auto event = core::link_event(link);
  if (!event) return std::nullopt;
  const std::string href = link.href();
  const auto again = common::Url::parse(href);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->href() == href);
  FUZZ_CHECK(core::link_event(*again) == event);
  return std::pair{std::string(*event), href};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto given = arguments(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<std::string> schemes{"pelmora"};
  // The plug-in picks links as they are given.
  for (const auto& link : shell::deep_link::links_in(given, schemes)) {
    auto url = common::Url::parse(link);
    FUZZ_CHECK(url && url->scheme == "pelmora");
  }

  // The later launch hands its arguments over the session bus as UTF-8.
  std::vector<std::string> args;
  for (const auto& arg : given) args.push_back(common::utf8::lossy(arg));
  std::vector<std::pair<std::string, std::string>> expected;
  for (size_t i = 1; i < args.size(); ++i) {
    const auto url = common::Url::parse(args[i]);
    if (!url || url->scheme != "pelmora") continue;
    if (auto sent = sent_as(*url)) expected.push_back(std::move(*sent));
  }

  shell::testing::FakeApp app;
  app.ctx.plugin_settings = {{"deep-link", {{"desktop", {{"schemes", schemes}}}}}};
  app.add_window("main");
  FUZZ_CHECK(shell::deep_link::plugin().setup(app));
  core::listen_for_links(app);
  core::handle_second_start(app, args, "/");

  // Each link shows the main window, then goes to it; then the window is shown once more, and
  // the maintenance flag, if any, comes last.
  const auto& emitted = app.emitted;
  size_t at = 0;
  for (const auto& [event, href] : expected) {
    FUZZ_CHECK(at + 1 < emitted.size());
    FUZZ_CHECK(emitted[at].event == "pelmora-tray-shown" && !emitted[at].target);
    FUZZ_CHECK(emitted[at + 1].event == event && emitted[at + 1].target == "main");
    FUZZ_CHECK(emitted[at + 1].payload == href);
    at += 2;
  }
  FUZZ_CHECK(at < emitted.size() && emitted[at].event == "pelmora-tray-shown");
  ++at;
  if (const auto mode = core::maintenance::mode_of(args)) {
    FUZZ_CHECK(at < emitted.size() && emitted[at].event == "pelmora-maintenance");
    FUZZ_CHECK(emitted[at].payload == std::string(*mode));
    ++at;
  }
  FUZZ_CHECK(at == emitted.size());
  return 0;
}

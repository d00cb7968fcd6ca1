/*
 * Assembles the compiled-in settings that the window shell is built from: the content security
 * policy, the single "main" window, the package record and the application context.
 * build_application_context calls the other builders and takes ownership of the asset catalog
 * passed in. The host names all come from build_config constants, so the policy follows whatever
 * hosts the build defines.
 */
#include "context/context.hpp"

#include "context/authority.hpp"

#include "context/window_icon.hpp"
#include "pelmora/build_config.hpp"
#include "shell/fatal.hpp"

namespace context {
using namespace build_config;
namespace {
// Copies a compile-time host name into a std::string so it can be joined with string literals by
// +.
std::string host(std::string_view name) {
  return std::string(name);
}
}  // namespace

shell::ContentSecurityPolicy content_security_policy() {
  shell::ContentSecurityPolicy csp;
  csp["base-uri"] = "'none'";
  // Each remote host is listed with its scheme; wss: is allowed for the web host alone, and the
  // crash ingest domain only through its subdomains via the "*." prefix.
  csp["connect-src"] = "'self' ipc: http://" + host(kIpcHost) + " https://" + host(kWebHost) +
                       " wss://" + host(kWebHost) + " https://" + host(kSigninApiHost) +
                       " https://" + host(kTokenApiHost) + " https://*." + host(kCrashIngestDomain);
  csp["default-src"] = "'self'";
  csp["font-src"] = "'self' data:";
  csp["frame-src"] = "https://" + host(kWebHost);
  csp["img-src"] =
      "'self' data: blob: https://" + host(kWebHost) + " https://" + host(kContentHost);
  csp["media-src"] = "'self' blob: https://" + host(kWebHost) + " https://" + host(kContentHost);
  csp["object-src"] = "'none'";
  csp["script-src"] = "'self' 'wasm-unsafe-eval'";
  csp["style-src"] = "'self' 'unsafe-inline'";
  csp["worker-src"] = "'self' blob:";
  return csp;
}

shell::WindowDefinition main_window_definition() {
  shell::WindowDefinition w;
  w.label = "main";
  w.url = "launcher";
  w.title = "Pelmora\U0001F41F";
  w.width = 1440;
  w.height = 900;
  w.min_width = 960;
  w.min_height = 620;
  // Frameless: the page moves, minimises, maximises and closes the window itself.
  w.decorations = false;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.visible = true;
  w.focus = true;
  w.fullscreen = w.maximized = false;
  w.transparent = false;
  w.shadow = true;
  w.always_on_top = false;
  w.skip_taskbar = false;
  w.drag_drop = true;
  w.zoom_hotkeys = false;
  return w;
}

PackageInfo package_info() {
  auto version = parse_semver(kVersion);
  // A version that doesn't parse ends the program with the parser's reason appended, e.g. "invalid
  // package version 1.2: expected major.minor.patch".
  if (!version)
    shell::fatal("invalid package version " + std::string(kVersion) + ": " + version.error());
  return PackageInfo{std::string(kProductName), *version, "you",
                     "The desktop shell of a fish-keeping game.", "app"};
}

shell::ApplicationContext build_application_context(std::unique_ptr<shell::AssetProvider> catalog) {
  shell::ApplicationContext ctx;
  ctx.product_name = std::string(kProductName);
  ctx.main_binary_name = "pelmora";
  ctx.version = std::string(kVersion);
  ctx.identifier = std::string(kIdentifier);
  ctx.windows = {main_window_definition()};
  ctx.csp = content_security_policy();
  ctx.plugin_settings = {{"deep-link", {{"desktop", {{"schemes", {"pelmora"}}}}}}};
  ctx.assets = std::move(catalog);
  (void)package_info();
  // The context keeps a raw pointer into the static icon array, which lives for the whole program.
  ctx.default_icon_rgba = kWindowIconRgba.data();
  ctx.default_icon_width = kWindowIconSize;
  ctx.default_icon_height = kWindowIconSize;
  // The manifests, then the grant table, handed to the authority in that order.
  ctx.authority = make_permission_authority();
  return ctx;
}
}  // namespace context

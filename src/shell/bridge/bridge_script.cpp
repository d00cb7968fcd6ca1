/*
 * Builds the three page scripts from raw JavaScript templates, putting the own-page test in place
 * of the OWN_PAGE marker in each before handing them out. The bridge script defines
 * window.__PELMORA_IPC__ once, as a frozen, non-writable property. The drag-region and link-click
 * scripts look that object up on each event rather than at load. They do nothing when it is
 * absent, and otherwise send their commands through its `invoke`.
 */
#include "shell/bridge/bridge_script.hpp"

namespace shell {
namespace {
// Each template tests this expression first, so a page served from any other scheme or host skips
// the script entirely and never gets the bridge object.
constexpr const char* kOwnPage = R"(location.protocol === "app:" && location.host === "localhost")";

// invoke/listen/emit over fetch("ipc://localhost/<command>"); __emit is what native events call.
constexpr const char* kBridge = R"JS((function () {
  if (!(OWN_PAGE) || window.__PELMORA_IPC__) return;
  var handlers = new Map();
  var nextId = 1;
  function invoke(cmd, args) {
    var body = JSON.stringify(args === undefined ? {} : args);
    return fetch("ipc://localhost/" + encodeURIComponent(cmd), { method: "POST", body: body })
      .then(function (response) {
        return response.text().then(function (text) {
          var value = null;
          if (text.length) {
            try { value = JSON.parse(text); } catch (e) { value = text; }
          }
          if (response.ok) return value;
          throw value;
        });
      });
  }
  function listen(event, handler) {
    var id = nextId++;
    return invoke("plugin:event|listen", { event: event, handler: id }).then(function () {
      if (!handlers.has(event)) handlers.set(event, new Map());
      handlers.get(event).set(id, handler);
      return function unlisten() {
        var forEvent = handlers.get(event);
        if (forEvent) forEvent.delete(id);
        return invoke("plugin:event|unlisten", { event: event, eventId: id }).catch(function () {});
      };
    });
  }
  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
  }
  function dispatch(event, payload) {
    var forEvent = handlers.get(event);
    if (!forEvent) return;
    Array.from(forEvent.entries()).forEach(function (entry) {
      try { entry[1]({ event: event, id: entry[0], payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    });
  }
  Object.defineProperty(window, "__PELMORA_IPC__", {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit, __emit: dispatch }),
    configurable: false, writable: false, enumerable: false
  });
})();)JS";

// A primary press inside [data-pelmora-drag-region] moves the window; the second press of a
// double click toggles maximize. Controls inside the region keep their clicks.
constexpr const char* kDragRegion = R"JS((function () {
  if (!(OWN_PAGE)) return;
  var controls = "button, a, input, select, textarea, label, [role=button], [contenteditable]";
  document.addEventListener("mousedown", function (e) {
    if (e.button !== 0 || !window.__PELMORA_IPC__) return;
    var target = e.target instanceof Element ? e.target : null;
    if (!target || !target.closest("[data-pelmora-drag-region]") || target.closest(controls)) return;
    if (e.detail === 1) {
      e.preventDefault();
      window.__PELMORA_IPC__.invoke("plugin:window|start_dragging").catch(function () {});
    } else if (e.detail === 2) {
      e.preventDefault();
      window.__PELMORA_IPC__.invoke("plugin:window|internal_toggle_maximize").catch(function () {});
    }
  }, true);
})();)JS";

// Links to web, mail and phone addresses that would open a new view (target "_blank", or Ctrl
// or Shift held without Meta or Alt) go to the desktop's URL opener instead.
constexpr const char* kOpenerClicks = R"JS((function () {
  if (!(OWN_PAGE)) return;
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    if (!window.__PELMORA_IPC__) return;
    var target = e.target instanceof Element ? e.target : null;
    var link = target && target.closest("a[href]");
    if (!link) return;
    if (!(link.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (err) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__PELMORA_IPC__.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  }, true);
})();)JS";

// Only the first occurrence of the marker is replaced. Each template here holds it once, inside
// its opening `if`.
std::string with_own_page_check(const char* script) {
  std::string text(script);
  const std::string marker = "OWN_PAGE";
  // For example, `if (!(OWN_PAGE) || ...` becomes `if (!(location.protocol === "app:" &&
  // location.host === "localhost") || ...`.
  text.replace(text.find(marker), marker.size(), kOwnPage);
  return text;
}
}  // namespace

// Rebuilds the strings from the templates on each call and returns them in the order: bridge, drag
// region, link opener.
std::vector<std::string> bridge_init_scripts() {
  return {with_own_page_check(kBridge), with_own_page_check(kDragRegion),
          with_own_page_check(kOpenerClicks)};
}
}  // namespace shell

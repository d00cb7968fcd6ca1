// Drives the real GTK/WebKit shell: one frameless window, its geometry, close and exit paths.
// Usage: shell_smoke window   geometry, close refusal, exit 0
//        shell_smoke signal   SIGTERM ends it through the exit path
//        shell_smoke load <url> <file>   shows <url>; once <file> exists emits "pelmora-test"
//                                        to every window, then exits 0 once <file>.event exists
// Exits 0 when every check held; any failed check prints one line and exits 2.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/run.hpp"

namespace {
using namespace std::chrono_literals;

shell::App* g_app = nullptr;
std::vector<std::string> g_events;  // main thread only

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "shell_smoke: %s\n", what.c_str());
  std::fflush(nullptr);
  std::_Exit(2);
}

void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// Runs `f` on the main thread and waits for its answer.
template <typename F>
auto on_main(F f) -> decltype(f()) {
  using T = decltype(f());
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  g_app->run_on_main([promise, f]() mutable { promise->set_value(f()); });
  // Generous: a loaded machine may run several GUI tests at once.
  if (future.wait_for(60s) != std::future_status::ready) fail("main thread did not answer");
  return future.get();
}

// Polls `condition` on the main thread until it holds.
void wait_for(const std::string& what, std::function<bool()> condition) {
  for (int i = 0; i < 200; ++i) {
    if (on_main(condition)) return;
    std::this_thread::sleep_for(50ms);
  }
  fail("timed out waiting for " + what);
}

std::string run_text(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

std::string window_scenario() {
  auto main_window = [] { return g_app->get_window("main"); };
  wait_for("the window to be shown", [&] {
    auto w = main_window();
    return w && w->is_visible().value_or(false);
  });
  auto seen = std::make_shared<std::vector<shell::WindowEvent::Kind>>();
  on_main([&] {
    auto w = main_window();
    w->on_event([seen](const shell::WindowEvent& e) { seen->push_back(e.kind); });
    check(w->title() == "Pelmora🐟", "title");
    const char* scale = std::getenv("GDK_SCALE");
    check(w->scale_factor() == (scale ? std::atof(scale) : 1.0), "scale factor");
    check(w->set_position({100, 200}).has_value(), "set_position");
    check(w->set_size({640, 480}).has_value(), "set_size");
    return 0;
  });
  wait_for("position and size", [&] {
    auto w = main_window();
    return w->outer_position() == shell::PhysicalPosition{100, 200} &&
           w->inner_size() == shell::PhysicalSize{640, 480};
  });

  wait_for("moved and resized events", [seen] {
    auto has = [&](shell::WindowEvent::Kind k) {
      return std::find(seen->begin(), seen->end(), k) != seen->end();
    };
    return has(shell::WindowEvent::Kind::Moved) && has(shell::WindowEvent::Kind::Resized);
  });

  // The X server's own view of the window.
  std::string info = run_text("xwininfo -name 'Pelmora🐟'");
  for (const char* line : {"Absolute upper-left X:  100", "Absolute upper-left Y:  200",
                           "Width: 640", "Height: 480", "Map State: IsViewable"})
    check(info.find(line) != std::string::npos,
          std::string("xwininfo lacks ") + line + "\n" + info);

  on_main([&] {
    auto monitors = g_app->monitors();
    check(monitors && monitors->size() == 1, "one monitor");
    check((*monitors)[0].bounds == shell::PhysicalRect{{0, 0}, {1920, 1080}}, "monitor bounds");
    check(main_window()->scale_factor() == (*monitors)[0].scale_factor, "monitor scale");
    check(g_app->primary_monitor().has_value(), "primary monitor");
    check(g_app->monitor_from_point(1919, 1079).has_value(), "monitor at a point");
    check(!g_app->monitor_from_point(1920, 0).has_value(), "no monitor outside");
    check(g_app->cursor_position().has_value(), "cursor position");
    auto current = main_window()->current_monitor();
    check(current && current->has_value(), "current monitor");
    return 0;
  });

  // A refused close keeps the window; an accepted one destroys it and asks for a codeless exit,
  // which the event handler refuses: the loop must keep running.
  on_main([&] {
    auto w = main_window();
    bool refuse = true;
    w->on_event([refuse](const shell::WindowEvent& e) mutable {
      if (e.kind == shell::WindowEvent::Kind::CloseRequested) {
        g_events.push_back(refuse ? "close refused" : "close allowed");
        *e.prevent_close = refuse;
        refuse = false;
      }
      if (e.kind == shell::WindowEvent::Kind::Destroyed) g_events.push_back("destroyed");
    });
    check(w->close().has_value(), "first close");
    check(g_app->get_window("main") != nullptr, "refused close keeps the window");
    check(w->close().has_value(), "second close");
    check(g_app->get_window("main") == nullptr, "accepted close removes the window");
    check(!w->show().has_value(), "a destroyed window refuses operations");
    return 0;
  });
  wait_for("the codeless exit request", [] {
    return std::find(g_events.begin(), g_events.end(), "requested none") != g_events.end();
  });
  // A window created hidden stays hidden; destroying the last window from code asks for no exit.
  on_main([] {
    shell::WindowDefinition d;
    d.label = "hidden";
    d.url = "about:blank";
    d.visible = false;
    auto w = g_app->create_window(d);
    check(w.has_value(), "hidden window");
    check((*w)->is_visible() == false, "hidden window is not visible");
    check(!g_app->create_window(d).has_value(), "labels are unique");
    check((*w)->destroy().has_value(), "destroy");
    check(g_app->windows().empty(), "no windows left");
    return 0;
  });
  std::this_thread::sleep_for(300ms);
  on_main([] {
    g_app->exit(0);
    return 0;
  });
  return "close refused,close allowed,destroyed,requested none,requested 0,exit";
}

std::string signal_scenario() {
  wait_for("the window to be shown", [] {
    auto w = g_app->get_window("main");
    return w && w->is_visible().value_or(false);
  });
  ::kill(::getpid(), SIGTERM);
  return "requested 0,exit";
}

// Waits until `path` exists; the page may load slowly on a loaded machine.
bool wait_for_file(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (::access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string load_scenario(const std::string& marker) {
  check(wait_for_file(marker), "the page never reported");
  on_main([] {
    check(g_app->emit("pelmora-test", {{"n", 1}}).has_value(), "emit");
    return 0;
  });
  check(wait_for_file(marker + ".event"), "the page never saw the event");
  on_main([] {
    g_app->exit(0);
    return 0;
  });
  return "requested 0,exit";
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  std::string scenario = argc > 1 ? argv[1] : "window";
  auto expected = std::make_shared<std::promise<std::string>>();
  auto expected_future = expected->get_future().share();

  shell::Builder builder;
  builder.setup = [&](shell::App& app) -> shell::Status {
    g_app = &app;
    shell::WindowDefinition d;
    d.label = "main";
    d.url = scenario == "load" && argc > 2 ? argv[2] : "about:blank";
    d.title = "Pelmora🐟";
    d.width = 800;
    d.height = 600;
    d.decorations = false;
    d.background = shell::Rgba{5, 21, 32, 255};
    // Stands in for the page-side bridge: events come back to the test server.
    d.init_scripts.push_back(
        "window.__PELMORA_IPC__={__emit:(e,p)=>fetch('/event?e='+encodeURIComponent(e)+"
        "'&p='+encodeURIComponent(JSON.stringify(p)))};");
    if (auto w = app.create_window(d); !w) return std::unexpected(w.error());
    std::string marker = argc > 3 ? argv[3] : "";
    std::thread([scenario, marker, expected] {
      expected->set_value(scenario == "signal" ? signal_scenario()
                          : scenario == "load" ? load_scenario(marker)
                                               : window_scenario());
    }).detach();
    return {};
  };
  builder.on_event = [expected_future](shell::App&, shell::RunEvent& event) {
    switch (event.kind) {
      case shell::RunEvent::Kind::Ready:
        break;
      case shell::RunEvent::Kind::ExitRequested:
        g_events.push_back(event.code ? "requested " + std::to_string(*event.code)
                                      : "requested none");
        // Like the shell core: a codeless request never ends the program here.
        if (!event.code) *event.prevent = true;
        break;
      case shell::RunEvent::Kind::Exit: {
        g_events.push_back("exit");
        if (expected_future.wait_for(60s) != std::future_status::ready) fail("no expectation");
        check(join(g_events) == expected_future.get(), "events were " + join(g_events));
        std::printf("shell_smoke: ok\n");
        break;
      }
    }
  };
  shell::ApplicationContext context;
  context.product_name = "Pelmora";
  context.identifier = "io.pelmora.sh";
  shell::gtk::run(std::move(builder), std::move(context), {argv, argv + argc});
}

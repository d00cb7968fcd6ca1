#include "shell/gtk/single_instance.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "common/caught.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"

namespace shell::gtk {
namespace {
constexpr guint32 kDoNotQueue = 4;    // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr guint32 kPrimaryOwner = 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
constexpr guint32 kAlreadyOwner = 4;  // DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER
constexpr guint32 kNameExists = 3;    // DBUS_REQUEST_NAME_REPLY_EXISTS
constexpr gint kHandOverTimeoutMs = 25000;

std::string take_error(GError* error, const char* fallback) {
  if (!error) return fallback;
  g_dbus_error_strip_remote_error(error);
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// "io.pelmora.sh" -> "/io/pelmora/sh"; anything a path element may not hold becomes "_".
std::string object_path(std::string_view identifier) {
  std::string path = "/";
  for (char c : identifier) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    path += c == '.' ? '/' : ok ? c : '_';
  }
  return path;
}

class BusClaim final : public InstanceClaim {
 public:
  explicit BusClaim(std::string_view identifier)
      : name_(std::string(identifier) + ".SingleInstance"), path_(object_path(identifier)) {}

  ~BusClaim() override {
    if (bus_ && registration_) g_dbus_connection_unregister_object(bus_, registration_);
    if (info_) g_dbus_node_info_unref(info_);
    if (bus_) g_object_unref(bus_);
  }

  void claim() {
    if (!g_dbus_is_name(name_.c_str()) || !g_variant_is_object_path(path_.c_str()))
      return alone("the identifier gives no valid bus name");
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return alone(take_error(error, "no session bus"));
    const std::string xml = "<node><interface name='" + name_ +
                            "'><method name='ExecuteCallback'>"
                            "<arg type='as' name='argv' direction='in'/>"
                            "<arg type='s' name='cwd' direction='in'/>"
                            "</method></interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
    if (!info_) return alone(take_error(error, "bad interface description"));
    auto answer = request_name();
    if (!answer) return alone(answer.error());
    if (*answer == kPrimaryOwner || *answer == kAlreadyOwner)
      role_ = Role::First;
    else if (*answer == kNameExists)
      role_ = Role::Later;
    else
      alone("unexpected answer " + std::to_string(*answer) + " to the name request");
  }

  Role role() const override { return role_; }
  std::string problem() const override { return problem_; }

  Status hand_over(const LaterLaunch& launch) override {
    if (role_ != Role::Later) return common::fail("no other instance runs");
    // D-Bus texts are UTF-8: a byte that is not becomes U+FFFD (such an argument is neither a
    // flag nor a link of ours).
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
    for (const auto& arg : launch.args)
      g_variant_builder_add(&args, "s", common::utf8::lossy(arg).c_str());
    const std::string cwd = common::utf8::lossy(launch.cwd);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, name_.c_str(), path_.c_str(), name_.c_str(), "ExecuteCallback",
        g_variant_new("(ass)", &args, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kHandOverTimeoutMs, nullptr, &error);
    if (!reply) return common::fail(take_error(error, "the call failed"));
    g_variant_unref(reply);
    return {};
  }

  bool claim_again() override {
    if (role_ != Role::Later) return role_ == Role::First;
    auto answer = request_name();
    if (answer && (*answer == kPrimaryOwner || *answer == kAlreadyOwner)) role_ = Role::First;
    return role_ == Role::First;
  }

  void serve(std::function<void(LaterLaunch)> deliver) override {
    launches_.serve(std::move(deliver));
  }

 private:
  // Exports the object, then asks for the name without queueing: no later launch ever finds
  // the name without the object. The object stays exported only while the name is ours.
  common::Result<guint32> request_name() {
    GError* error = nullptr;
    static const GDBusInterfaceVTable vtable = {&BusClaim::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, path_.c_str(), info_->interfaces[0],
                                                      &vtable, this, nullptr, &error);
    if (!registration_) return common::fail(take_error(error, "cannot export the object"));
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 answer = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    if (answer != kPrimaryOwner && answer != kAlreadyOwner) {
      g_dbus_connection_unregister_object(bus_, registration_);
      registration_ = 0;
    }
    if (!reply) return common::fail(take_error(error, "the bus refused the name"));
    return answer;
  }

  void alone(std::string problem) {
    role_ = Role::Alone;
    problem_ = std::move(problem);
    if (bus_ && registration_) g_dbus_connection_unregister_object(bus_, registration_);
    registration_ = 0;
  }

  // On the main thread: the object was exported from it, and GDBus calls back in the context
  // that was current then. Nothing may unwind into GDBus.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) noexcept {
    auto* self = static_cast<BusClaim*>(data);
    // GDBus has already checked the method name and the argument types against the interface.
    const gchar** argv = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(^a&s&s)", &argv, &cwd);
    std::unique_ptr<const gchar*, decltype(&g_free)> owned(argv, g_free);
    LaterLaunch launch;
    try {
      for (const gchar** arg = argv; arg && *arg; ++arg) launch.args.emplace_back(*arg);
      launch.cwd = cwd ? cwd : "";
    } catch (...) {
      // The later launch hears that its arguments were not taken.
      g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                    common::caught_text());
      return;
    }
    // The later launch may end at once; what it asked for happens here.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    try {
      try {
        self->launches_.arrive(std::move(launch));
      } catch (const std::exception& e) {
        common::log::write(std::string("pelmora: later launch: ") + e.what());
      } catch (...) {
        common::log::write("pelmora: later launch failed");
      }
    } catch (...) {
      // Not even logged: the later launch's wish is lost, the shell keeps running.
    }
  }

  std::string name_;
  std::string path_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
  Role role_ = Role::Alone;
  std::string problem_;
  LaunchQueue launches_;
};
}  // namespace

std::shared_ptr<InstanceClaim> claim_instance(std::string_view identifier) {
  auto claim = std::make_shared<BusClaim>(identifier);
  claim->claim();
  return claim;
}
}  // namespace shell::gtk

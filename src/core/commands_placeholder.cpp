// Until the command table lands, the page gets an error for every command.
#include "core/commands.hpp"

namespace core {
void dispatch_command(shell::App&, shell::Invoke, std::shared_ptr<shell::Responder> responder) {
  responder->reject("unknown command");
}
}  // namespace core

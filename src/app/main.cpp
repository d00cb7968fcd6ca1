// The program entry: the shell core does the rest.
#include "core/run.hpp"
#include "shell/gtk/run.hpp"
#include "shell/gtk/single_instance.hpp"

int main(int argc, char** argv) {
  core::run(&shell::gtk::run, &shell::gtk::claim_instance, argc, argv);
}

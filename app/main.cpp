// knotmerge: the game. Parses the command line, builds the world and runs it in a window or
// headless.
#include <cstdio>

#include "app/options.h"
#include "app/run.h"

int main(int argc, char** argv) {
  app::CommandLine cl;
  std::string error;
  if (!app::parseCommandLine(argc, argv, cl, error)) {
    std::fprintf(stderr, "knotmerge: %s\n%s", error.c_str(), app::usageLine().c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs(app::helpText().c_str(), stdout);
    return 0;
  }
  return app::run(cl);
}

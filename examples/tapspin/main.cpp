// tapspin: Tap & Spin, run by the host.
#include "app/host.h"
#include "examples/tapspin/tapspin.h"

int main(int argc, char** argv) { return km::run(argc, argv, tapspin::game()); }

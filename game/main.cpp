// knotmerge: the game, run by the host (headless or in a window, as the command line asks).
#include "app/host.h"
#include "game/knotmerge.h"

int main(int argc, char** argv) { return km::run(argc, argv, knotmerge::game()); }

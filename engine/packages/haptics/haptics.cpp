// Haptics over SDL's haptic (rumble) subsystem. See haptics.h.
#include "engine/packages/haptics/haptics.h"

#include <SDL.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace engine::haptics {
namespace {

// Sends permitted patterns to a vibration device: play() asks the gate, checks the switch, records
// the pattern and then passes the strength and length from rumbleOf() to SDL, or the length alone
// to the page in a browser build. Gate, switch, record and opened device sit in one State shared
// by all calls.
struct State {
  std::function<bool()> gate;
  std::vector<Pattern> played;
  bool enabled = true;
  bool triedDevice = false;
  SDL_Haptic* device = nullptr;
};

State& state() {
  static State s;
  return s;
}

#ifndef __EMSCRIPTEN__
SDL_Haptic* device() {
  State& s = state();
  if (s.triedDevice) return s.device;
  // Set before the attempts, so the first outcome is final, failure included: later calls return
  // the same handle or null without asking SDL again.
  s.triedDevice = true;
  if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return nullptr;
  if (SDL_NumHaptics() < 1) return nullptr;
  SDL_Haptic* h = SDL_HapticOpen(0);
  if (!h) return nullptr;
  if (SDL_HapticRumbleSupported(h) != SDL_TRUE || SDL_HapticRumbleInit(h) != 0) {
    SDL_HapticClose(h);
    return nullptr;
  }
  s.device = h;
  return h;
}
#endif

}  // namespace

Rumble rumbleOf(Pattern pattern) {
  switch (pattern) {
    case Pattern::selection: return {0.25f, 15};
    case Pattern::success: return {0.6f, 60};
    case Pattern::warning: return {0.7f, 80};
    case Pattern::failure: return {0.9f, 120};
    case Pattern::lightImpact: return {0.3f, 20};
    case Pattern::mediumImpact: return {0.55f, 35};
    case Pattern::heavyImpact: return {0.85f, 50};
    case Pattern::none: break;
  }
  return {0, 0};
}

void setGate(std::function<bool()> gate) { state().gate = std::move(gate); }

void setEnabled(bool enabled) { state().enabled = enabled; }
bool enabled() { return state().enabled; }

void play(Pattern pattern) {
  State& s = state();
  // Has to come before the check below, since the gate may keep count of calls that end up playing
  // nothing.
  if (s.gate && !s.gate()) return;
  if (pattern == Pattern::none || !s.enabled) return;
  s.played.push_back(pattern);
#ifdef __EMSCRIPTEN__
  // The browser's vibration, where the page offers it (web/shell.html).
  Rumble r = rumbleOf(pattern);
  EM_ASM({ if (Module.kmVibrate) Module.kmVibrate($0); }, r.milliseconds);
#else
  if (SDL_Haptic* h = device()) {
    Rumble r = rumbleOf(pattern);
    SDL_HapticRumblePlay(h, r.strength, r.milliseconds);
  }
#endif
}

const std::vector<Pattern>& played() { return state().played; }

// The device and triedDevice stay as they are, so a reset does not open the hardware again.
void reset() {
  state().gate = nullptr;
  state().played.clear();
  state().enabled = true;
}

}  // namespace engine::haptics

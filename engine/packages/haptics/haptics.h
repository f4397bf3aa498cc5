// Haptics: plays a short vibration pattern on the platform's rumble device when there is one.
//
// A gate decides whether a pattern may play at all: the game installs one (it rate-limits
// patterns); without a gate every pattern plays. The gate is asked once per call, for every
// pattern, None included. What was played is kept for tests.
#pragma once

#include <functional>
#include <vector>

namespace engine::haptics {

enum class Pattern { selection, success, warning, failure, lightImpact, mediumImpact, heavyImpact, none };

// Returns true when a pattern may play now (and may note that one did).
void setGate(std::function<bool()> gate);

// Asks the gate; when it agrees and haptics are enabled, plays the pattern (nothing for
// Pattern::none).
void play(Pattern pattern);

// The player's vibration switch (on by default). Off, no pattern plays; the gate is still asked.
void setEnabled(bool enabled);
bool enabled();

// Patterns that reached the device layer (played or attempted without a device), oldest first.
const std::vector<Pattern>& played();
// Removes the gate and forgets what was played.
void reset();

// Strength (0..1) and length in milliseconds of a pattern's rumble.
struct Rumble {
  float strength;
  unsigned milliseconds;
};
Rumble rumbleOf(Pattern pattern);

}  // namespace engine::haptics

/*
 * Keeps one unowned input pointer and returns it without any fallback.
 */
#include "player/PlayerInputServices.h"

namespace {

IPlayerInput* g_input = nullptr;

}  // namespace

IPlayerInput* GetPlayerInput() { return g_input; }

void SetPlayerInput(IPlayerInput* input) { g_input = input; }

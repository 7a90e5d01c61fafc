/*
 * Keeps one unowned pointer, null until something is installed; the last one set wins.
 */
#include "effect/SelectedCharacter.h"

namespace {
ISelectedCharacter* g_selectedCharacter = nullptr;
}

void SetSelectedCharacter(ISelectedCharacter* source) { g_selectedCharacter = source; }
ISelectedCharacter* GetSelectedCharacter() { return g_selectedCharacter; }

/*
 * Holds the single process-wide pointer through which trees reach their scene; setting null clears
 * it.
 */
#include "tree/forest/TreeSceneTarget.h"

namespace {
ITreeSceneTarget* g_target = nullptr;
}

void SetTreeSceneTarget(ITreeSceneTarget* target) { g_target = target; }
ITreeSceneTarget* GetTreeSceneTarget() { return g_target; }

// Kept apart from the rest of the render state: only what asks for the free GPU memory needs the renderer.
#include "render/GraphicBase.h"
#include "render/RenderModules.h"

uint32_t CGraphicBase::GetAvailableTextureMemory() { return quorvan::bgfx_ui::GetAvailableGpuMemory(); }

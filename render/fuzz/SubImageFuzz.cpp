// Sub-image files from the packs as the interface takes them: made by the resource manager's "sub" factory,
// loaded on the first reference of an image instance (its sheet loaded and shared through the manager),
// and drawn in an interface frame on the recording renderer. The input is the file "ui/fuzz.sub"; after a
// 0xFF byte, the rest is "ui/other.sub", so that two files can name each other. The sheet "ui/sheet.tga"
// is a small picture; any other name the files give is missing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/GraphicImageInstance.h"
#include "render/GraphicSubImage.h"
#include "render/Renderer.h"
#include "render/tests/ImageFiles.h"
#include "render/tests/RecordingDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static render_test::RecordingDevice device{64, 64, false};
  static const std::vector<uint8_t> sheet = render_test::EncodeImage("tga", 4, 4);
  const uint8_t* end = data + size;
  const uint8_t* split = data;
  while (split < end && *split != 0xFF) ++split;
  {
    // A manager of the input's own: nothing one input loads is left for the next.
    render_test::CImageFiles files;
    files.Add("drel work/ui/sheet.tga", sheet);
    files.Add("drel work/ui/fuzz.sub", std::vector<uint8_t>(data, split));
    if (split < end) files.Add("drel work/ui/other.sub", std::vector<uint8_t>(split + 1, end));

    quorvan::bgfx_ui::BeginFrame(64, 64, false, 0);
    for (const char* name : {"d:/drel work/ui/fuzz.sub", "d:/drel work/ui/other.sub"}) {
      CGraphicImage* image = GetResourceAsImage(name);
      if (!image) __builtin_trap();
      CGraphicExpandedImageInstance* instance = CGraphicExpandedImageInstance::New();
      instance->AttachImage(image);
      instance->SetRenderingRect(0.25f, 0, 0, 0.5f);
      instance->Render();
      // A sub-image that loads has a sheet that is a picture, never a sub-image.
      if (image->GetState() == CResource::STATE_EXIST) {
        const CGraphicImage* parent = static_cast<CGraphicSubImage*>(image)->GetParentImage();
        if (!parent || parent->CallOnIsType(CGraphicSubImage::Type())) __builtin_trap();
      }
      CGraphicExpandedImageInstance::Delete(instance);
    }
    quorvan::bgfx_ui::EndFrame();
    // The pool's objects would outlive the program's leak check.
    CGraphicExpandedImageInstance::DestroyPool();
  }
  bgfx::recording::clearFrames();
  return 0;
}

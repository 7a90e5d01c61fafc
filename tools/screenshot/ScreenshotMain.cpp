// screenshot: saves the whole X display (DISPLAY) as a PNG file, and says whether it is blank.
//   screenshot OUT.png
// Exit code 0 for a picture with more than one colour, 3 for a blank one, 1 when nothing was saved.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// Reads the root window in one request, repacks it as 8-bit RGB while comparing each pixel with
// the top left one, then writes the PNG. The blank verdict is returned only after the write, so a
// blank picture is still saved when the code is 3.
int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts("usage: screenshot OUT.png");
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    if (argc == 2) std::fprintf(stderr, "screenshot: unknown option %s\n", argv[1]);
    std::fprintf(stderr, "usage: screenshot OUT.png\n");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "screenshot: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                            ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    std::fprintf(stderr, "screenshot: cannot read the display\n");
    return 1;
  }
  const int w = attributes.width, h = attributes.height;
  // Widened to size_t before multiplying, so the byte count is not computed in int.
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  bool varied = false;
  // Pixels are compared as raw server values, before the masks split them into channels.
  const unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      varied |= p != first;
      // Rows follow each other without padding: with w = 1920, pixel (2, 1) starts at byte (1920 +
      // 2) * 3 = 5766.
      uint8_t* o = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      // The mask's trailing zero bits give the shift: with mask 0xff0000 that is 16, so 0x123456
      // yields red 0x12.
      o[0] = uint8_t((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
      o[1] = uint8_t((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
      o[2] = uint8_t((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
    }
  // The colours are in rgb and the size in w and h by now, so nothing below needs the image or the
  // connection.
  XDestroyImage(image);
  XCloseDisplay(display);
  if (!stbi_write_png(argv[1], w, h, 3, rgb.data(), w * 3)) {
    std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return varied ? 0 : 3;
}

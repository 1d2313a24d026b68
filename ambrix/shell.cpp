// Dialogs through a replaceable handler, and the control's drawing.
#include <cstdio>
#include <mutex>
#include <utility>

#include "ambrix/shell.h"

namespace ambrix {
namespace {
// The default handler writes the title in brackets and each text on its own line. It flushes so
// the text appears before any later output, and it always answers kDialogOk.
int printDialog(const Dialog& dialog) {
  std::printf("[%s]\n", dialog.title.c_str());
  for (const std::string& text : dialog.texts) std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  return kDialogOk;
}

struct Dialogs {
  std::mutex mutex;
  DialogHandler handler;
};
// A function-local static, built on first use; its mutex guards the handler for setDialogHandler
// and showDialog.
Dialogs& dialogs() {
  static Dialogs state;
  return state;
}

// 5x7 glyphs of the stock font, one row a byte (bit 4 is the left column).
struct Glyph {
  char c;
  unsigned char rows[kGlyphHeight];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x15, 0x15}},
    {'b', {0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x1E}}, {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}}, {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};
constexpr Glyph kBox = {'?', {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}};
}  // namespace

DialogHandler setDialogHandler(DialogHandler handler) {
  std::lock_guard<std::mutex> guard(dialogs().mutex);
  // Swapping under the lock answers the previous handler. An empty handler makes showDialog fall
  // back to printDialog.
  return std::exchange(dialogs().handler, std::move(handler));
}

int showDialog(const Dialog& dialog) {
  DialogHandler handler;
  {
    std::lock_guard<std::mutex> guard(dialogs().mutex);
    // The handler is copied under the lock and called after the lock is released. So a handler may
    // itself install a handler or show a dialog without deadlocking.
    handler = dialogs().handler;
  }
  return handler ? handler(dialog) : printDialog(dialog);
}

int showPropertyPage() {
  Dialog page;
  page.title = "General";
  page.texts = {"TODO: Place controls to manipulate properties of Ambrix Control on this dialog."};
  return showDialog(page);
}

// Negative sizes become 0, which gives an empty image on which every set is ignored.
Image::Image(int width, int height, Colour background)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), background) {}

Colour Image::pixel(int x, int y) const {
  // Reads outside the image answer 0.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void Image::set(int x, int y, Colour colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = colour;
}

void Image::fill(const Rect& r, Colour colour) {
  // A rectangle with right <= left or bottom <= top draws nothing; set clips the parts outside the
  // image.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) set(x, y, colour);
}

void drawText(Image& image, int x, int y, const std::string& text, Colour colour) {
  for (char c : text) {
    const Glyph* glyph = &kBox;
    // The loop does not stop at a match, so the last glyph for a character wins. A character not
    // listed keeps kBox.
    for (const Glyph& g : kGlyphs)
      if (g.c == c) glyph = &g;
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int col = 0; col < 5; ++col)
        if ((glyph->rows[row] >> (4 - col)) & 1) image.set(x + col, y + row, colour);
    x += kGlyphAdvance;
  }
}

void drawRaisedEdge(Image& image, const Rect& r) {
  auto ring = [&image](const Rect& b, Colour light, Colour dark) {
    // Each ring skips an empty rectangle. The dark sides are drawn after the light ones, so the
    // bottom-left and top-right corner pixels end up dark.
    if (b.right - b.left < 1 || b.bottom - b.top < 1) return;
    image.fill({b.left, b.top, b.right, b.top + 1}, light);
    image.fill({b.left, b.top, b.left + 1, b.bottom}, light);
    image.fill({b.left, b.bottom - 1, b.right, b.bottom}, dark);
    image.fill({b.right - 1, b.top, b.right, b.bottom}, dark);
  };
  ring(r, kEdgeOuterLight, kEdgeOuterDark);
  // The inner ring sits one pixel inside the outer one.
  ring({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kEdgeInnerLight, kEdgeInnerDark);
}

void drawControl(Image& image, const Rect& bounds, const ColourMapping& mapping) {
  const Colour grey = 0xC0C0C0;
  // Only the background goes through the host's mapping; the text and edges use fixed colours.
  image.fill(bounds, mapping ? mapping(grey) : grey);
  const std::string text = "Ambrix";
  // The last glyph's spacing column is left out, so "Ambrix" is 6 * 6 - 1 = 35 pixels wide. In
  // bounds 100 pixels wide, x = left + 32.
  const int textWidth = static_cast<int>(text.size()) * kGlyphAdvance - 1;
  const int x = bounds.left + (bounds.right - bounds.left - textWidth) / 2;
  const int y = bounds.top + (bounds.bottom - bounds.top - kGlyphHeight) / 2;
  drawText(image, x, y, text, 0x0000FF);
  // The edge is drawn last, so it overwrites any text that reaches the border.
  drawRaisedEdge(image, bounds);
}
}  // namespace ambrix

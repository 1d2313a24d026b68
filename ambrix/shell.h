#pragma once
// The control's dialogs and its drawing, through replaceable pieces of ours:
// there is no windowing system, so a dialog goes to a handler and the drawing
// lands in an image.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(AMBRIX_BUILDING)
#define AMBRIX_API __declspec(dllexport)
#else
#define AMBRIX_API __declspec(dllimport)
#endif
#else
#define AMBRIX_API __attribute__((visibility("default")))
#endif

namespace ambrix {
// ---- Dialogs --------------------------------------------------------------
struct Dialog {
  std::string title;  // "About Ambrix Control", "General"
  std::string font;   // face name and size in points
  int fontPoints = 0;
  std::vector<std::string> texts;  // static texts, top to bottom
  bool hasIcon = false;
  bool hasOkButton = false;
};
constexpr int kDialogOk = 1;
// Shows a dialog modally and answers the button that closed it. The default
// prints the title and texts to standard output and answers kDialogOk.
using DialogHandler = std::function<int(const Dialog&)>;
// Installs `handler` (an empty one restores the default); answers the previous one.
AMBRIX_API DialogHandler setDialogHandler(DialogHandler handler);
// Shows `dialog` through the installed handler.
AMBRIX_API int showDialog(const Dialog& dialog);
// Shows the property page of the control (the one page, "General").
AMBRIX_API int showPropertyPage();

// The type library as ODL text, written from the member table.
AMBRIX_API const char* odlText();

// ---- Drawing --------------------------------------------------------------
// Colours are 0x00BBGGRR values.
using Colour = uint32_t;
struct Rect {
  int left, top, right, bottom;  // right and bottom exclusive
};

// An image of 0x00BBGGRR pixels that the control draws into.
class AMBRIX_API Image {
 public:
  Image(int width, int height, Colour background = 0xFFFFFF);
  int width() const { return width_; }
  int height() const { return height_; }
  Colour pixel(int x, int y) const;
  void set(int x, int y, Colour colour);  // outside the image: ignored
  void fill(const Rect& r, Colour colour);

 private:
  int width_, height_;
  std::vector<Colour> pixels_;
};

// The host's colour mapping (its palette); identity when the host has none.
using ColourMapping = std::function<Colour(Colour)>;

// The stock font: 5x7 cells in an advance of 6 pixels, 8 pixels a line.
constexpr int kGlyphAdvance = 6;
constexpr int kGlyphHeight = 7;
// Draws `text` in `colour` with its top left corner at (x, y); transparent
// background. Characters without a glyph are drawn as a box.
AMBRIX_API void drawText(Image& image, int x, int y, const std::string& text, Colour colour);
// A raised edge (outer and inner raised borders) on all four sides of `r`.
AMBRIX_API void drawRaisedEdge(Image& image, const Rect& r);
constexpr Colour kEdgeOuterLight = 0xE3E3E3;  // outer border, top and left
constexpr Colour kEdgeOuterDark = 0x696969;   // outer border, bottom and right
constexpr Colour kEdgeInnerLight = 0xFFFFFF;  // inner border, top and left
constexpr Colour kEdgeInnerDark = 0xA0A0A0;   // inner border, bottom and right

// The control's drawing of itself into `bounds`.
AMBRIX_API void drawControl(Image& image, const Rect& bounds, const ColourMapping& mapping = {});
}  // namespace ambrix

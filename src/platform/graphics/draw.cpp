#include "platform/graphics/draw.h"

// Placeholder bodies until the drawing operations land.
namespace gfx {
void FillRect(Dib&, int, int, int, int, uint32_t) {}
bool DrawIconEx(Dib&, int, int, const IconHandle&, int, int, unsigned) { return false; }
int GetDIBits(const Dib&, int, int, uint16_t, Dib&) { return 0; }
int SetDIBits(Dib&, const Dib&) { return 0; }
int MulDiv(int, int, int c) { return c == 0 ? -1 : 0; }
}  // namespace gfx

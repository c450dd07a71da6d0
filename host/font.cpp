/*
 * Gives one shared glyph, all sixteen rows zero, for every code.
 */
#include "host/font.h"
const Glyph& fontGlyph(uint8_t) { static const Glyph blank{}; return blank; }

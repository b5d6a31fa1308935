/*
 * Unpacks a 0x00BBGGRR value: red from the low byte, blue from bits 16 to 23.
 */
#include "Color.h"

namespace classlib {

QColor ColorFromBgr(uint32_t Bgr) {
  return QColor(Bgr & 0xFF, (Bgr >> 8) & 0xFF, (Bgr >> 16) & 0xFF);
}

}  // namespace classlib

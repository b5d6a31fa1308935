// Colour values of the original design are 0x00BBGGRR: blue in the high byte.
#pragma once

#include <QColor>
#include <cstdint>

namespace classlib {

QColor ColorFromBgr(uint32_t Bgr);  // 0xFF red, 0x8000 green, 0xFF0000 blue

}  // namespace classlib

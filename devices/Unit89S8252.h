// AT89S8252 over its serial programming interface, one byte per instruction.
#pragma once

#include <cstdint>
#include <vector>

#include "ProgRequest.h"

namespace devices {

// Writes Request.Data into program or data memory in place (the chip erases
// each byte itself), then verifies when asked. Returns prDone, prNoData or
// prVerifyFailed. The caller keeps Data.
TProgResult Write89S8252(TProgRequest Request, TProgressDisplay& Progress);

// Reads Request.Size bytes from Request.StartAddress. On prDone, Out holds
// them and Request.Data points into Out (Out owns the bytes, so it must
// outlive any use of Request.Data). On prNoData (Size below 1) neither Out nor
// Request.Data is touched.
TProgResult Read89S8252(TProgRequest& Request, TProgressDisplay& Progress, std::vector<uint8_t>& Out);

}  // namespace devices

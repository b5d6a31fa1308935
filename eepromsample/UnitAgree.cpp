#include "UnitAgree.h"

namespace feldrin {

int32_t ConnectedPort = -1;

}  // namespace feldrin

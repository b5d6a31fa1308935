#include "UnitAgree.h"

namespace corvane {

bool Connected = false;
bool Busy = false;

}  // namespace corvane

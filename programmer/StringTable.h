// Corvane's string table: texts by resource id.
#pragma once

#include <QString>

namespace corvane {

// The text of string resource Id; empty for an id the table does not hold.
QString LoadStr(int Id);

}  // namespace corvane

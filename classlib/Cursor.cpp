/*
 * Pushes Qt's override wait cursor on construction and pops it on destruction, so nested scopes
 * stack.
 */
#include "Cursor.h"

#include <QApplication>

namespace classlib {

THourglass::THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }

THourglass::~THourglass() { QApplication::restoreOverrideCursor(); }

}  // namespace classlib

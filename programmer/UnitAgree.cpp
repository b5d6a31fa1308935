/*
 * Keeps the shared Connected and Busy flags and at most one stored close; TBusyGuard sets Busy
 * when made, and when it ends clears Busy and runs any close stored by DeferClose, queued on the
 * application's event loop when one exists.
 */
#include "UnitAgree.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace corvane {

bool Connected = false;
bool Busy = false;

namespace {
std::function<void()> PendingClose;
}  // namespace

TBusyGuard::TBusyGuard() { Busy = true; }

TBusyGuard::~TBusyGuard() {
  Busy = false;
  if (!PendingClose) return;
  std::function<void()> Close = std::exchange(PendingClose, nullptr);
  if (QCoreApplication* App = QCoreApplication::instance())
    QMetaObject::invokeMethod(App, std::move(Close), Qt::QueuedConnection);
  else
    Close();
}

void DeferClose(std::function<void()> Close) { PendingClose = std::move(Close); }

bool ClosePending() { return static_cast<bool>(PendingClose); }

}  // namespace corvane

// Resources of the program's own file, by type and name, as compiled in with
// Qt's resource system under ":/<type>/<name>". A missing resource is reported
// as missing; nothing here throws.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace classlib {

// The resource's path in the resource system.
QString ResourcePath(const QString& Type, const QString& Name);

// The resource's bytes; nothing when there is no such resource.
std::optional<QByteArray> FindResource(const QString& Type, const QString& Name);

}  // namespace classlib

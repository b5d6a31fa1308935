/*
 * Builds the path ":/<type>/<name>" and reads the whole resource into memory. An empty type or
 * name, a path that is no file, or a failed open gives nothing.
 */
#include "Resources.h"

#include <QFile>
#include <QFileInfo>

namespace classlib {

QString ResourcePath(const QString& Type, const QString& Name) {
  return QStringLiteral(":/") + Type + QLatin1Char('/') + Name;
}

std::optional<QByteArray> FindResource(const QString& Type, const QString& Name) {
  if (Type.isEmpty() || Name.isEmpty()) return std::nullopt;
  const QString Path = ResourcePath(Type, Name);
  if (!QFileInfo(Path).isFile()) return std::nullopt;  // a folder of resources is none
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) return std::nullopt;
  return File.readAll();
}

}  // namespace classlib

#include "Resources.h"

#include <QFile>

namespace classlib {

QString ResourcePath(const QString& Type, const QString& Name) {
  return QStringLiteral(":/") + Type + QLatin1Char('/') + Name;
}

std::optional<QByteArray> FindResource(const QString& Type, const QString& Name) {
  if (Type.isEmpty() || Name.isEmpty()) return std::nullopt;
  QFile File(ResourcePath(Type, Name));
  if (!File.open(QIODevice::ReadOnly)) return std::nullopt;
  return File.readAll();
}

}  // namespace classlib

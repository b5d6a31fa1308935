// The main window's grid as a view over the data: column 0 the row labels,
// 1..16 the bytes in hex, 17 a spacer, 18..33 the bytes as characters; the
// header row carries the byte positions. No cell is stored, so a file of any
// size shows at once.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

namespace feldrin {

class THexGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumns = 34;
  static constexpr int kSpacerColumn = 17;

  explicit THexGridModel(QObject* Parent = nullptr);

  // Shows the first Size bytes of Data (Data may be null when Size is 0).
  // The model keeps the vector's address, not a copy, and never reads past
  // its present size.
  void SetData(const std::vector<uint8_t>* Data, int32_t Size);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

 private:
  QString Cell(int Row, int Column) const;

  const std::vector<uint8_t>* Data_ = nullptr;
  int32_t Size_ = 0;
};

}  // namespace feldrin

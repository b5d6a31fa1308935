/*
 * Shows a byte buffer as a read-only hex grid with no stored cells. SetData points the model at a
 * vector and a byte count. rowCount gives one row per 16 bytes, and Cell derives each cell's text
 * from its row and column. data adds alignment and label-column colours on top of Cell, while
 * headerData and flags give the column titles and keep the label column out of selection.
 */
#include "HexGridModel.h"

#include "Cp1252.h"

#include <QApplication>
#include <QPalette>

namespace feldrin {

THexGridModel::THexGridModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void THexGridModel::SetData(const std::vector<uint8_t>* Data, int32_t Size) {
  // The reset tells attached views to drop their cached rows and indexes, since both the pointer
  // and the row count may change.
  beginResetModel();
  Data_ = Data;
  // A null vector forces the size to 0, so Cell's empty check covers it.
  Size_ = Data ? Size : 0;
  endResetModel();
}

int THexGridModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  // With no data one empty row stays; (Size_ + 15) would overflow near the
  // 32-bit limit.
  return Size_ > 0 ? (Size_ - 1) / 16 + 1 : 1;
}

int THexGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : kColumns;
}

QString THexGridModel::Cell(int Row, int Column) const {
  if (Size_ <= 0) return {};
  // The label is the row number in hex, padded to three digits, with an x in place of the last
  // address digit: row 31 shows "01Fx" for addresses 0x1F0 to 0x1FF.
  if (Column == 0) return QString::number(Row, 16).toUpper().rightJustified(3, QLatin1Char('0')) + QLatin1Char('x');
  if (Column == kSpacerColumn) return {};
  // Both halves map to a byte offset of 0..15: column 5 gives 4, and column 20 gives 20 - 17 - 1 =
  // 2.
  const int Offset = Column < kSpacerColumn ? Column - 1 : Column - kSpacerColumn - 1;
  // The product is widened to 64 bits so a large row cannot overflow int.
  const int64_t Position = int64_t{Row} * 16 + Offset;
  // Checks the live vector size as well as Size_, because the vector may have shrunk since
  // SetData.
  if (!Data_ || Position >= Size_ || Position >= static_cast<int64_t>(Data_->size())) return {};
  const uint8_t Byte = (*Data_)[static_cast<size_t>(Position)];
  if (Column < kSpacerColumn) return QString::number(Byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
  return classlib::ByteCharText(Byte);
}

QVariant THexGridModel::data(const QModelIndex& Index, int Role) const {
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid)) return {};
  switch (Role) {
    case Qt::DisplayRole:
      return Cell(Index.row(), Index.column());
    case Qt::TextAlignmentRole:
      return Index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    case Qt::BackgroundRole:
      if (Index.column() == 0) return QApplication::palette().button();
      return {};
    case Qt::ForegroundRole:
      // Not the greyed text of a disabled cell: the labels read as a fixed column's.
      if (Index.column() == 0) return QApplication::palette().buttonText();
      return {};
    default:
      return {};
  }
}

QVariant THexGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return QAbstractTableModel::headerData(Section, Orientation, Role);
  if (Orientation == Qt::Vertical) return {};
  // Hex columns 1..16 are titled "0".."F".
  if (Section >= 1 && Section < kSpacerColumn) return QString::number(Section - 1, 16).toUpper();
  // Character columns 18..33 get the same "0".."F", and the label and spacer columns get an empty
  // title.
  if (Section > kSpacerColumn && Section < kColumns) return QString::number(Section - kSpacerColumn - 1, 16).toUpper();
  return QString();
}

Qt::ItemFlags THexGridModel::flags(const QModelIndex& Index) const {
  // The label column is fixed: a click there selects nothing and the cursor
  // never goes there.
  if (!Index.isValid() || Index.column() == 0) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace feldrin

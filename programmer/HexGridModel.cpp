#include "HexGridModel.h"

#include "HexGridCharset.h"

#include <algorithm>
#include <array>

namespace corvane {

QString ByteHexText(uint8_t Value) {
  static const std::array<QString, 256> Texts = [] {
    std::array<QString, 256> T;
    for (int B = 0; B < 256; ++B)
      T[static_cast<size_t>(B)] = QStringLiteral("%1").arg(B, 2, 16, QLatin1Char('0')).toUpper();
    return T;
  }();
  return Texts[Value];
}

QString RowLabelText(int DataRow) {
  return QStringLiteral("%1").arg(DataRow, 3, 16, QLatin1Char('0')).toUpper() + QLatin1Char('x');
}

THexGridModel::THexGridModel(QObject* Parent)
    : QAbstractTableModel(Parent),
      Values_(static_cast<size_t>(DataRows_) * BytesPerRow, 0),
      Shown_(static_cast<size_t>(DataRows_) * BytesPerRow, 0) {}

int THexGridModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : DataRows_;
}

int THexGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : ColCount - 1;
}

QVariant THexGridModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || !checkIndex(Index)) return {};
  if (Role == Qt::DisplayRole || Role == Qt::EditRole)
    return CellText(Index.column() + 1, Index.row() + 1);
  if (Role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

QVariant THexGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (Role != Qt::DisplayRole) return {};
  if (Orientation == Qt::Horizontal) {
    if (Section < 0 || Section >= ColCount - 1) return {};
    return CellText(Section + 1, 0);
  }
  if (Section < 0 || Section >= DataRows_) return {};
  return CellText(0, Section + 1);
}

Qt::ItemFlags THexGridModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid() || !checkIndex(Index)) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool THexGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::EditRole || !Index.isValid() || !checkIndex(Index)) return false;
  SetCellText(Index.column() + 1, Index.row() + 1, Value.toString());
  return true;
}

QString THexGridModel::CellText(int ACol, int ARow) const {
  if (ACol < 0 || ACol >= ColCount || ARow < 0 || ARow > DataRows_) return {};
  if (!Texts_.isEmpty()) {
    const auto It = Texts_.constFind(Key(ACol, ARow));
    if (It != Texts_.constEnd()) return *It;
  }
  return DerivedText(ACol, ARow);
}

QString THexGridModel::DerivedText(int ACol, int ARow) const {
  if (ARow == 0) {
    if (!HeaderShown_) return {};
    if (ACol >= FirstHexCol && ACol <= LastHexCol) return QString::number(ACol - FirstHexCol, 16).toUpper();
    if (ACol >= FirstCharCol && ACol <= LastCharCol) return QString::number(ACol - FirstCharCol, 16).toUpper();
    return {};
  }
  if (ACol == 0) return LabelsShown_ ? RowLabelText(ARow - 1) : QString();
  const bool Hex = ACol <= LastHexCol;
  if (!Hex && ACol < FirstCharCol) return {};
  const size_t P = static_cast<size_t>(ARow - 1) * BytesPerRow +
                   static_cast<size_t>(ACol - (Hex ? FirstHexCol : FirstCharCol));
  if (!(Shown_[P] & (Hex ? HexShown : CharShown))) return {};
  return Hex ? ByteHexText(Values_[P]) : ByteCharText(Values_[P]);
}

void THexGridModel::SetCellText(int ACol, int ARow, const QString& Text) {
  if (ACol < 0 || ACol >= ColCount || ARow < 0 || ARow > DataRows_) return;
  Texts_.insert(Key(ACol, ARow), Text);
  if (ARow == 0) {
    if (ACol > 0) emit headerDataChanged(Qt::Horizontal, ACol - 1, ACol - 1);
  } else if (ACol == 0) {
    emit headerDataChanged(Qt::Vertical, ARow - 1, ARow - 1);
  } else {
    const QModelIndex I = index(ARow - 1, ACol - 1);
    emit dataChanged(I, I, {Qt::DisplayRole, Qt::EditRole});
  }
}

void THexGridModel::SetHeaderDigits() {
  HeaderShown_ = true;
  for (int C = 1; C < ColCount; ++C) Texts_.remove(Key(C, 0));
  emit headerDataChanged(Qt::Horizontal, 0, ColCount - 2);
}

void THexGridModel::Refresh(const uint8_t* Data, int Size) {
  beginResetModel();
  Size = std::max(Size, 0);
  DataRows_ = Size == 0 ? 1 : (Size + BytesPerRow - 1) / BytesPerRow;
  LabelsShown_ = Size > 0;
  const size_t Cells = static_cast<size_t>(DataRows_) * BytesPerRow;
  Values_.assign(Cells, 0);
  Shown_.assign(Cells, 0);
  if (Data && Size > 0) {
    std::copy(Data, Data + Size, Values_.begin());
    std::fill(Shown_.begin(), Shown_.begin() + Size, uint8_t(HexShown | CharShown));
  }
  // Only the header row keeps text set as it stands; the data rows are rewritten.
  for (auto It = Texts_.begin(); It != Texts_.end();)
    It = (It.key() >> 8) == 0 ? std::next(It) : Texts_.erase(It);
  endResetModel();
}

void THexGridModel::ShowByte(int P, uint8_t Value) {
  if (P < 0 || static_cast<size_t>(P) >= Values_.size()) return;
  Values_[static_cast<size_t>(P)] = Value;
  Shown_[static_cast<size_t>(P)] = HexShown | CharShown;
  CellsChanged(P);
}

void THexGridModel::ClearByte(int P) {
  if (P < 0 || static_cast<size_t>(P) >= Values_.size()) return;
  Shown_[static_cast<size_t>(P)] = 0;
  CellsChanged(P);
}

void THexGridModel::CellsChanged(int P) {
  const int Row = P / BytesPerRow + 1;
  const int Offset = P % BytesPerRow;
  const int HexCol = FirstHexCol + Offset;
  const int CharCol = FirstCharCol + Offset;
  Texts_.remove(Key(HexCol, Row));
  Texts_.remove(Key(CharCol, Row));
  const QModelIndex H = index(Row - 1, HexCol - 1);
  const QModelIndex C = index(Row - 1, CharCol - 1);
  emit dataChanged(H, H, {Qt::DisplayRole, Qt::EditRole});
  emit dataChanged(C, C, {Qt::DisplayRole, Qt::EditRole});
}

}  // namespace corvane

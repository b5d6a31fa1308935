/*
 * Keeps the hex view's grid as one byte and two shown flags per position, plus a hash of texts set
 * as they stand, and serves it to a table view one row and one column below grid coordinates.
 * CellText prefers a stored text; otherwise it derives the text from the byte, its flags and
 * whether header digits and row labels are on. Refresh rebuilds the rows and bytes from a data
 * block. ShowByte, ClearByte and SetCellText touch single cells. Each emits signals only for the
 * rows, sections or cells that changed.
 */
#include "HexGridModel.h"

#include "Cp1252.h"

#include <algorithm>
#include <array>

namespace corvane {

QString ByteHexText(uint8_t Value) {
  // Built once, on first call: 256 upper-case two-digit texts, so 10 gives "0A" with no formatting
  // per cell.
  static const std::array<QString, 256> Texts = [] {
    std::array<QString, 256> T;
    for (int B = 0; B < 256; ++B)
      T[static_cast<size_t>(B)] = QStringLiteral("%1").arg(B, 2, 16, QLatin1Char('0')).toUpper();
    return T;
  }();
  return Texts[Value];
}

QString RowLabelText(int DataRow) {
  // Three hex digits at least, padded with zeros: data row 0x12 gives "012x", while 0x1000 gives
  // "1000x", since the field width only pads.
  return QStringLiteral("%1").arg(DataRow, 3, 16, QLatin1Char('0')).toUpper() + QLatin1Char('x');
}

// Starts with DesignRowCount - 1 data rows of zero bytes, none of them shown.
THexGridModel::THexGridModel(QObject* Parent)
    : QAbstractTableModel(Parent),
      Values_(static_cast<size_t>(DataRows_) * BytesPerRow, 0),
      Shown_(static_cast<size_t>(DataRows_) * BytesPerRow, 0) {}

int THexGridModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : DataRows_;
}

int THexGridModel::columnCount(const QModelIndex& Parent) const {
  // Grid column 0 is the vertical header, so the model has ColCount - 1 columns.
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
  // Horizontal sections read grid row 0, vertical sections read grid column 0 of the data rows.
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
  // Grid rows run from 0, the header, to DataRows_.
  if (ACol < 0 || ACol >= ColCount || ARow < 0 || ARow > DataRows_) return {};
  if (!Texts_.isEmpty()) {
    const auto It = Texts_.constFind(Key(ACol, ARow));
    if (It != Texts_.constEnd()) return *It;
  }
  return DerivedText(ACol, ARow);
}

QString THexGridModel::DerivedText(int ACol, int ARow) const {
  if (ARow == 0) {
    // Row 0 stays blank until SetHeaderDigits; both column groups then count 0 to F, while the
    // corner and the separator column stay empty.
    if (!HeaderShown_) return {};
    if (ACol >= FirstHexCol && ACol <= LastHexCol) return QString::number(ACol - FirstHexCol, 16).toUpper();
    if (ACol >= FirstCharCol && ACol <= LastCharCol) return QString::number(ACol - FirstCharCol, 16).toUpper();
    return {};
  }
  if (ACol == 0) return LabelsShown_ ? RowLabelText(ARow - 1) : QString();
  const bool Hex = ACol <= LastHexCol;
  // The separator column between the groups is neither hex nor character, so it is always empty
  // unless a text is set.
  if (!Hex && ACol < FirstCharCol) return {};
  // Example: grid column 20 in row 3 reads byte 2 * 16 + 2 = 34, shown in the character group.
  const size_t P = static_cast<size_t>(ARow - 1) * BytesPerRow +
                   static_cast<size_t>(ACol - (Hex ? FirstHexCol : FirstCharCol));
  if (!(Shown_[P] & (Hex ? HexShown : CharShown))) return {};
  return Hex ? ByteHexText(Values_[P]) : classlib::ByteCharText(Values_[P]);
}

void THexGridModel::SetCellText(int ACol, int ARow, const QString& Text) {
  if (ACol < 0 || ACol >= ColCount || ARow < 0 || ARow > DataRows_) return;
  // The text hides the derived one until Refresh, SetHeaderDigits or CellsChanged removes it; the
  // corner cell is stored but has no section to notify.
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
  // Drops header texts set as they stand, so the derived digits show again.
  for (int C = 1; C < ColCount; ++C) Texts_.remove(Key(C, 0));
  emit headerDataChanged(Qt::Horizontal, 0, ColCount - 2);
}

void THexGridModel::Refresh(const uint8_t* Data, int Size) {
  Size = std::max(Size, 0);
  // Example: Size 40 gives 3 rows, the last showing bytes 32 to 39; Size 0 still keeps one row.
  const int Rows = Size == 0 ? 1 : (Size + BytesPerRow - 1) / BytesPerRow;
  const bool Labels = Size > 0;
  const bool LabelsChanged = Labels != LabelsShown_;
  LabelsShown_ = Labels;
  // With null Data no byte is shown, whatever Size says.
  auto Shown = [&](size_t P) { return Data && P < size_t(Size); };

  // Rows come and go at the end, so the view keeps its cursor and selection
  // on the rows that stay.
  const int Kept = std::min(Rows, DataRows_);
  if (Rows < DataRows_) {
    beginRemoveRows(QModelIndex(), Rows, DataRows_ - 1);
    DataRows_ = Rows;
    Values_.resize(static_cast<size_t>(Rows) * BytesPerRow);
    Shown_.resize(Values_.size());
    endRemoveRows();
  } else if (Rows > DataRows_) {
    beginInsertRows(QModelIndex(), DataRows_, Rows - 1);
    const size_t From = Values_.size();
    DataRows_ = Rows;
    Values_.resize(static_cast<size_t>(Rows) * BytesPerRow, 0);
    Shown_.resize(Values_.size(), 0);
    // New rows take bytes from Data below Size; the loop stops at the first position past it,
    // leaving the rest zero and unshown.
    for (size_t P = From; P < Values_.size() && Shown(P); ++P) {
      Values_[P] = Data[P];
      Shown_[P] = HexShown | CharShown;
    }
    endInsertRows();
  }

  // The rows that stay tell the view which of them changed.
  int First = Kept;
  int Last = -1;
  auto Changed = [&](int Row) {
    First = std::min(First, Row);
    Last = std::max(Last, Row);
  };
  bool LabelTextDropped = false;
  // Only the header row keeps text set as it stands; the data rows are rewritten.
  for (auto It = Texts_.begin(); It != Texts_.end();) {
    // A key holds the grid row from bit 8 up and the column below it.
    const int Row = static_cast<int>(It.key() >> 8);
    if (Row == 0) {
      ++It;
      continue;
    }
    // A dropped label text only needs the vertical header redrawn; a dropped text in a kept row
    // marks that row changed, and one in a removed row simply goes.
    if ((It.key() & 0xFF) == 0)
      LabelTextDropped = true;
    else if (Row <= Kept)
      Changed(Row - 1);
    It = Texts_.erase(It);
  }
  // Only the kept rows are compared, since inserted rows were filled above; unchanged positions
  // emit nothing.
  for (size_t P = 0; P < static_cast<size_t>(Kept) * BytesPerRow; ++P) {
    const uint8_t Value = Shown(P) ? Data[P] : 0;
    const uint8_t Flags = Shown(P) ? uint8_t(HexShown | CharShown) : uint8_t(0);
    if (Values_[P] == Value && Shown_[P] == Flags) continue;
    Values_[P] = Value;
    Shown_[P] = Flags;
    Changed(static_cast<int>(P / BytesPerRow));
  }
  if (Last >= First)
    emit dataChanged(index(First, 0), index(Last, ColCount - 2), {Qt::DisplayRole, Qt::EditRole});
  if ((LabelsChanged || LabelTextDropped) && Kept > 0) emit headerDataChanged(Qt::Vertical, 0, Kept - 1);
}

void THexGridModel::ShowByte(int P, uint8_t Value) {
  // P counts bytes from the first data row; positions past the current rows are ignored.
  if (P < 0 || static_cast<size_t>(P) >= Values_.size()) return;
  Values_[static_cast<size_t>(P)] = Value;
  Shown_[static_cast<size_t>(P)] = HexShown | CharShown;
  CellsChanged(P);
}

void THexGridModel::ClearByte(int P) {
  if (P < 0 || static_cast<size_t>(P) >= Values_.size()) return;
  // The value stays and only the flags go, so both cells show empty.
  Shown_[static_cast<size_t>(P)] = 0;
  CellsChanged(P);
}

void THexGridModel::CellsChanged(int P) {
  // Example: P 37 gives grid row 3, offset 5, hex column 6 and character column 23.
  const int Row = P / BytesPerRow + 1;
  const int Offset = P % BytesPerRow;
  const int HexCol = FirstHexCol + Offset;
  const int CharCol = FirstCharCol + Offset;
  // A text set as it stands would hide the new byte, so both cells lose theirs.
  Texts_.remove(Key(HexCol, Row));
  Texts_.remove(Key(CharCol, Row));
  const QModelIndex H = index(Row - 1, HexCol - 1);
  const QModelIndex C = index(Row - 1, CharCol - 1);
  emit dataChanged(H, H, {Qt::DisplayRole, Qt::EditRole});
  emit dataChanged(C, C, {Qt::DisplayRole, Qt::EditRole});
}

}  // namespace corvane

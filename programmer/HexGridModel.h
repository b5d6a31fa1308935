// The hex view's grid contents: a snapshot of the data block in the string
// grid's geometry. Grid row 0 (the column digits) and grid column 0 (the row
// labels) are the view's headers; model row r is grid row r + 1 and model
// column c is grid column c + 1.
//
// Like a string grid's cells, the snapshot changes only when it is told to:
// Refresh rewrites it from the data, the cell setters rewrite single cells.
// Either tells the view only what changed (rows added or removed at the end,
// cells rewritten), so the view's cursor stays where it was.
// Cell texts are derived from one byte and two "shown" flags per position, so
// 65,536 bytes cost no 135,000 strings.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

namespace corvane {

class THexGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Grid columns.
  static constexpr int ColCount = 34;
  static constexpr int FirstHexCol = 1;
  static constexpr int LastHexCol = 16;
  static constexpr int SeparatorCol = 17;
  static constexpr int FirstCharCol = 18;
  static constexpr int LastCharCol = 33;
  static constexpr int BytesPerRow = 16;
  static constexpr int DesignRowCount = 3;  // header and two empty rows

  explicit THexGridModel(QObject* Parent = nullptr);

  // QAbstractTableModel
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation,
                      int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // Stores the text in the cell as it stands, as assigning a string grid cell
  // would; nothing reaches the data block from here.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

  // Grid coordinates.
  int RowCount() const { return DataRows_ + 1; }
  QString CellText(int ACol, int ARow) const;
  void SetCellText(int ACol, int ARow, const QString& Text);

  // The header digits 0 to F over both column groups.
  void SetHeaderDigits();

  // Rewrites the snapshot: (Size + 15) / 16 data rows with labels, bytes below
  // Size shown in both groups; Size 0 gives one empty row without label.
  void Refresh(const uint8_t* Data, int Size);

  // Both cells of the byte at position P: its value, or empty. Positions past
  // the last row are ignored.
  void ShowByte(int P, uint8_t Value);
  void ClearByte(int P);

 private:
  enum : uint8_t { HexShown = 1, CharShown = 2 };
  static quint64 Key(int ACol, int ARow) { return (quint64(quint32(ARow)) << 8) | quint32(ACol); }
  QString DerivedText(int ACol, int ARow) const;
  void CellsChanged(int P);

  int DataRows_ = DesignRowCount - 1;
  bool LabelsShown_ = false;
  bool HeaderShown_ = false;
  std::vector<uint8_t> Values_;
  std::vector<uint8_t> Shown_;
  QHash<quint64, QString> Texts_;  // cells whose text was set as it stands
};

// Grid helpers shared by the model and the window.
QString ByteHexText(uint8_t Value);   // two upper-case digits
QString RowLabelText(int DataRow);    // 0 -> "000x"

}  // namespace corvane

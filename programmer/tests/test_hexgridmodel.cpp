// The hex view's grid model: string grid geometry, snapshot semantics, the
// character columns, and the item model contract.
#include "Cp1252.h"
#include "GridCharacters.h"
#include "HexGridModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <vector>

using namespace corvane;

// Checks THexGridModel, which keeps the hex view's texts as a grid addressed by CellText(column,
// row). Row 0 holds the column digits and column 0 the row labels; columns 1 to 16 hold hex bytes,
// column 17 is a blank separator, and columns 18 to 33 hold the characters. The Qt model index (r,
// c) stands for cell (c + 1, r + 1), and the header row and label column are served as headerData.
// Refresh copies texts from a byte buffer and a size at the moment of the call, and tells views
// only which rows appeared, vanished or changed. The cell setters write single cells between
// refreshes.
class TestHexGridModel : public QObject {
  Q_OBJECT
 private slots:
  void designRows();
  void refresh_data();
  void refresh();
  void snapshot();
  void refreshTellsWhatChanged();
  void cellSetters();
  void charText_data();
  void charText();
  void modelContract();
};

void TestHexGridModel::designRows() {
  THexGridModel M;
  // Before any Refresh the design rows stand. columnCount is one less than ColCount because column
  // 0 is served as the vertical header.
  QCOMPARE(M.RowCount(), THexGridModel::DesignRowCount);
  QCOMPARE(M.columnCount(), THexGridModel::ColCount - 1);
  // The header digits appear only once SetHeaderDigits has run.
  QCOMPARE(M.CellText(1, 0), QString());
  M.SetHeaderDigits();
  QCOMPARE(M.CellText(1, 0), QStringLiteral("0"));
  QCOMPARE(M.CellText(16, 0), QStringLiteral("F"));
  // Both halves of the header row carry 0 to F, and the separator between them stays empty.
  QCOMPARE(M.CellText(17, 0), QString());
  QCOMPARE(M.CellText(18, 0), QStringLiteral("0"));
  QCOMPARE(M.CellText(33, 0), QStringLiteral("F"));
  QCOMPARE(M.headerData(32, Qt::Horizontal).toString(), QStringLiteral("F"));
  for (int C = 0; C < THexGridModel::ColCount; ++C) QCOMPARE(M.CellText(C, 1), QString());
}

// A data row holds 16 bytes, so rows are (size + 15) / 16 plus the header row, at least 2. A label
// is the row's address divided by 16, in three hex digits, then 'x'. For example, 300 bytes give
// 19 data rows plus 1 = 20; the last row starts at 288 = 0x120, so it reads "012x" and holds 300 −
// 288 = 12 bytes.
void TestHexGridModel::refresh_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("rows");
  QTest::addColumn<QString>("lastLabel");
  QTest::addColumn<int>("shownInLastRow");
  // Size 0 keeps one data row, empty and without a label.
  QTest::newRow("0") << 0 << 2 << QString() << 0;
  QTest::newRow("1") << 1 << 2 << "000x" << 1;
  QTest::newRow("16") << 16 << 2 << "000x" << 16;
  QTest::newRow("17") << 17 << 3 << "001x" << 1;
  QTest::newRow("300") << 300 << 20 << "012x" << 12;
  QTest::newRow("0x10000") << 0x10000 << 4097 << "FFFx" << 16;
}

void TestHexGridModel::refresh() {
  QFETCH(int, size);
  QFETCH(int, rows);
  QFETCH(QString, lastLabel);
  QFETCH(int, shownInLastRow);
  std::vector<uint8_t> Data(0x10000);
  // Distinct bytes at neighbouring positions, so a cell showing the wrong position is caught.
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = uint8_t(I * 7 + 3);
  THexGridModel M;
  M.SetHeaderDigits();
  M.Refresh(Data.data(), size);
  QCOMPARE(M.RowCount(), rows);
  const int Last = rows - 1;
  QCOMPARE(M.CellText(0, Last), lastLabel);
  // Vertical header section Last − 1 is grid row Last.
  QCOMPARE(M.headerData(Last - 1, Qt::Vertical).toString(), lastLabel);
  for (int C = 0; C < 16; ++C) {
    const bool Shown = C < shownInLastRow;
    // The last row's first byte sits at 16 · (Last − 1).
    const uint8_t V = Data[size_t(16 * (Last - 1) + C)];
    QCOMPARE(M.CellText(1 + C, Last), Shown ? ByteHexText(V) : QString());
    QCOMPARE(M.CellText(18 + C, Last), Shown ? classlib::ByteCharText(V) : QString());
  }
  QCOMPARE(M.CellText(17, Last), QString());
  QCOMPARE(M.CellText(1, 0), QStringLiteral("0"));  // the header survives
}

void TestHexGridModel::snapshot() {
  std::vector<uint8_t> Data(32, 0x5A);
  THexGridModel M;
  // Refresh copies the texts; it keeps no link to the buffer.
  M.Refresh(Data.data(), 20);
  Data[0] = 0x11;
  QCOMPARE(M.CellText(1, 1), QStringLiteral("5A"));  // texts change only when told
  M.Refresh(Data.data(), 20);
  QCOMPARE(M.CellText(1, 1), QStringLiteral("11"));
  QCOMPARE(M.CellText(5, 2), QString());  // position 20 lies past the size
}

// Across these refreshes the model never resets. It sends one dataChanged from the first to the
// last changed row, inserts or removes rows when the count changes, and changes a header only when
// a label is emptied.
void TestHexGridModel::refreshTellsWhatChanged() {
  std::vector<uint8_t> Data(64, 0x5A);
  THexGridModel M;
  M.Refresh(Data.data(), 40);
  QSignalSpy Reset(&M, &QAbstractItemModel::modelReset);
  QSignalSpy Inserted(&M, &QAbstractItemModel::rowsInserted);
  QSignalSpy Removed(&M, &QAbstractItemModel::rowsRemoved);
  QSignalSpy Changed(&M, &QAbstractItemModel::dataChanged);
  QSignalSpy Labels(&M, &QAbstractItemModel::headerDataChanged);
  // First and last row of each change, which spans whole rows (-1 when not).
  auto ChangedRows = [&] {
    QList<int> Rows;
    for (const QList<QVariant>& S : Changed) {
      const auto TopLeft = S[0].value<QModelIndex>();
      const auto BottomRight = S[1].value<QModelIndex>();
      // Column ColCount − 2 is the last model column, so a whole-row change runs from model column
      // 0 to it.
      const bool WholeRows = TopLeft.column() == 0 && BottomRight.column() == THexGridModel::ColCount - 2;
      Rows << (WholeRows ? TopLeft.row() : -1) << BottomRight.row();
    }
    // Cleared so that each call reports only the changes since the previous call.
    Changed.clear();
    return Rows;
  };

  M.Refresh(Data.data(), 40);  // nothing changed: nothing to tell
  QCOMPARE(ChangedRows(), QList<int>());
  Data[20] = 0x11;
  // Cell (3, 3) is byte 34, in model row 2; byte 20 is in model row 1. The next refresh must
  // therefore report one change spanning rows 1 to 2.
  M.SetCellText(3, 3, QStringLiteral("x"));  // text set as it stands gives way
  // Drops the signal of SetCellText itself.
  Changed.clear();
  M.Refresh(Data.data(), 40);
  QCOMPARE(ChangedRows(), (QList<int>{1, 2}));
  M.Refresh(Data.data(), 64);  // bytes 40..47 appear, a row is added
  QCOMPARE(Inserted.count(), 1);
  // rowsInserted carries (parent, first, last). Model row 3 is grid row 4, which holds bytes 48 to
  // 63.
  QCOMPARE(Inserted[0][1].toInt(), 3);
  QCOMPARE(Inserted[0][2].toInt(), 3);
  QCOMPARE(ChangedRows(), (QList<int>{2, 2}));
  // Size 16 leaves one data row, so model rows 1 to 3 go. Row 0 is unchanged and gets no
  // dataChanged.
  M.Refresh(Data.data(), 16);
  QCOMPARE(Removed.count(), 1);
  QCOMPARE(Removed[0][1].toInt(), 1);
  QCOMPARE(Removed[0][2].toInt(), 3);
  QCOMPARE(ChangedRows(), QList<int>());
  // Inserting or removing labelled rows raises no headerDataChanged.
  QCOMPARE(Labels.count(), 0);
  M.Refresh(Data.data(), 0);  // the row stays, without its label and bytes
  QCOMPARE(M.RowCount(), 2);
  QCOMPARE(ChangedRows(), (QList<int>{0, 0}));
  QCOMPARE(Labels.count(), 1);
  QCOMPARE(M.CellText(0, 1), QString());
  QCOMPARE(Reset.count(), 0);
}

void TestHexGridModel::cellSetters() {
  std::vector<uint8_t> Data(16, 0x00);
  THexGridModel M;
  M.Refresh(Data.data(), 3);
  QSignalSpy Changed(&M, &QAbstractItemModel::dataChanged);
  // Byte 10 is hex cell 11 and character cell 28 of row 1; each cell written raises its own
  // dataChanged.
  M.ShowByte(10, 0x41);  // past the size, still in the last row
  QCOMPARE(M.CellText(11, 1), QStringLiteral("41"));
  QCOMPARE(M.CellText(28, 1), QStringLiteral("A"));
  QCOMPARE(Changed.count(), 2);
  M.ClearByte(0);
  QCOMPARE(M.CellText(1, 1), QString());
  QCOMPARE(M.CellText(18, 1), QString());
  M.SetCellText(17, 1, QStringLiteral("x"));
  QCOMPARE(M.CellText(17, 1), QStringLiteral("x"));
  // setData on model index (0, 1) writes cell (2, 1).
  QVERIFY(M.setData(M.index(0, 1), QStringLiteral("7")));
  QCOMPARE(M.CellText(2, 1), QStringLiteral("7"));
  M.ShowByte(1, 0x20);  // rewriting the byte replaces the text set as it stood
  QCOMPARE(M.CellText(2, 1), QStringLiteral("20"));
  // Byte 16 would be in row 2, which size 3 does not have.
  M.ShowByte(16, 0x00);  // no such row: ignored
  QCOMPARE(M.RowCount(), 2);
  M.Refresh(Data.data(), 3);
  // A refresh puts back the separator's empty text.
  QCOMPARE(M.CellText(17, 1), QString());
}

// One test row for each entry of the GridCharacters table.
void TestHexGridModel::charText_data() {
  QTest::addColumn<int>("byte");
  QTest::addColumn<QString>("text");
  for (const testsupport::TGridCharacter& C : testsupport::GridCharacters)
    QTest::newRow(C.Name) << int(C.Byte) << QString(QChar(C.Shown));
}

void TestHexGridModel::charText() {
  QFETCH(int, byte);
  QFETCH(QString, text);
  const std::vector<uint8_t> Data(20, uint8_t(byte));
  THexGridModel M;
  M.Refresh(Data.data(), 20);
  // Model row 0, columns 17 and 32, are cells (18, 1) and (33, 1), bytes 0 and 15; index (1, 18)
  // is byte 17.
  for (int Col : {18, 33}) QCOMPARE(M.data(M.index(0, Col - 1)).toString(), text);
  QCOMPARE(M.data(M.index(1, 18)).toString(), text);
  QCOMPARE(M.CellText(1, 1), ByteHexText(uint8_t(byte)));
}

void TestHexGridModel::modelContract() {
  THexGridModel M;
  // The tester checks every signal and index against the Qt model contract while the calls below
  // run.
  QAbstractItemModelTester Tester(&M, QAbstractItemModelTester::FailureReportingMode::QtTest);
  std::vector<uint8_t> Data(0x10000, 0x33);
  M.SetHeaderDigits();
  // The size grows and shrinks through zero, one row, many rows and the full 0x10000.
  for (int Size : {0, 1, 300, 0x10000, 17, 0}) M.Refresh(Data.data(), Size);
  M.Refresh(Data.data(), 40);
  M.ShowByte(41, 0x42);
  M.ClearByte(3);
  M.SetCellText(0, 1, QStringLiteral("label"));
  M.SetCellText(5, 0, QStringLiteral("h"));
  QVERIFY(M.setData(M.index(1, 1), QStringLiteral("AB")));
  // setData is accepted for the default role only. The display role and an invalid index are
  // refused.
  QVERIFY(!M.setData(M.index(1, 1), QStringLiteral("AB"), Qt::DisplayRole));
  QVERIFY(!M.setData(QModelIndex(), QStringLiteral("AB")));
  QCOMPARE(M.data(QModelIndex()), QVariant());
}

QTEST_MAIN(TestHexGridModel)
#include "test_hexgridmodel.moc"

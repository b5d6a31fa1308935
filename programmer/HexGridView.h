// The hex view's string grid: a table view over THexGridModel that shows grid
// row 0 and column 0 as fixed headers and edits cells the way a string grid
// does. Every change of the edit text is reported through SetEditText and
// nothing is committed by the view itself, neither on Enter nor on focus-out;
// every typed character first passes through KeyPress, which may drop it.
#pragma once

#include <QFont>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <array>

class QKeyEvent;

namespace corvane {

class THexGridModel;

class THexGrid : public QTableView {
  Q_OBJECT
 public:
  static constexpr int DefaultColWidth = 24;
  static constexpr int DefaultRowHeight = 18;
  static constexpr int GridLineWidth = 1;

  explicit THexGrid(QWidget* Parent = nullptr);

  void SetGridModel(THexGridModel* Model);
  THexGridModel* GridModel() const { return Model_; }

  // String grid geometry in grid coordinates.
  int RowCount() const;
  int ColCount() const;
  QString Cells(int ACol, int ARow) const;
  int Col() const;
  int Row() const;
  void SetCursor(int ACol, int ARow);

  // Column widths without their grid line, as the layout sets them.
  int ColWidths(int ACol) const { return ColWidths_[static_cast<size_t>(ACol)]; }
  void SetColWidths(int ACol, int Width);

  // The client width a string grid would report: inside the frame, without
  // the vertical scroll bar when the rows need it.
  int ClientWidth() const;
  // Shows the vertical scroll bar when the rows do not fit; called after the
  // row count changed, before the columns are laid out.
  void UpdateScrollBar();

  bool EditorMode() const;
  void SetEditorMode(bool Value);
  // The text of the open cell editor; empty when none is open.
  QString EditorText() const;
  QLineEdit* Editor() const { return Editor_.data(); }

  // The character a key types, as a KeyPress handler sees it: Enter as 13,
  // Backspace as 8; a null character for keys that type nothing.
  static QChar TypedChar(const QKeyEvent* Event);

  // While locked, no cell editor opens.
  void SetEditLocked(bool Locked);

  // Typed characters reach the cells through KeyPress and the cell editor
  // only; they never move the cursor to a cell whose text they begin.
  void keyboardSearch(const QString&) override {}

 signals:
  void SetEditText(int ACol, int ARow, const QString& Value);
  // Key is the typed character (Enter as 13, Backspace as 8); a handler that
  // sets it to 0 drops it.
  void KeyPress(QChar& Key);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
  void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
  // A model reset releases the open editor without closeEditor.
  void reset() override;
  // A cursor the program moves (SetCursor) takes the selection with it, as a
  // string grid's does, whatever modifier keys are held meanwhile: a Shift
  // held for a typed "A" extends no range.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& Index,
                                                       const QEvent* Event) const override;

 private:
  friend class THexGridDelegate;
  void EditorCreated(QLineEdit* Editor, const QModelIndex& Index);
  bool FilterKey(QKeyEvent* Event);  // true when the key was dropped
  bool NeedsScrollBar() const;

  THexGridModel* Model_ = nullptr;
  QPointer<QLineEdit> Editor_;
  QPersistentModelIndex EditorIndex_;
  std::array<int, 34> ColWidths_{};
  bool EditLocked_ = false;
  bool Forwarding_ = false;  // a key already filtered travels on to a new editor
};

// Cell editor without a commit of its own: the grid's owner takes the text
// through SetEditText. Paints the cells as the style does, but keeps the texts
// laid out: every cell shows one of a few hundred short texts, and laying them
// out anew on each paint cost more than all the rest of a refresh.
class THexGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit THexGridDelegate(THexGrid* Grid);
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const override;
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
  void setModelData(QWidget* Editor, QAbstractItemModel* Model,
                    const QModelIndex& Index) const override;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  const QStaticText& LaidOut(const QString& Text, const QFont& Font) const;

  THexGrid* Grid_;
  mutable QFont CacheFont_;
  mutable QHash<QString, QStaticText> Cache_;
};

}  // namespace corvane

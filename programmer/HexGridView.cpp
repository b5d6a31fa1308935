/*
 * Shows a THexGridModel as a fixed string grid: sections sized from ColWidths_ plus a grid line,
 * scrolling only when UpdateScrollBar asks for it, and every public call in grid coordinates one
 * above the model's. Keys that type a character are announced through KeyPress, either from
 * keyPressEvent or from the delegate's filter on an open editor. Editing goes through the
 * delegate's line edit, which the grid tracks in Editor_ and EditorIndex_ and whose typed text it
 * reports as SetEditText; the delegate writes nothing back to the model. The delegate paints short
 * texts itself from a cache of prepared static texts.
 */
#include "HexGridView.h"

#include "HexGridModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace corvane {

THexGrid::THexGrid(QWidget* Parent) : QTableView(Parent) {
  ColWidths_.fill(DefaultColWidth);
  // The grid is the delegate's parent, so Qt deletes it with the grid.
  setItemDelegate(new THexGridDelegate(this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // AnyKeyPressed lets typing open the editor; the key itself then reaches the editor through Qt,
  // which is why keyPressEvent sets Forwarding_.
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::DoubleClicked);
  setWordWrap(false);
  // Narrow columns cut the text as a string grid does, without an ellipsis.
  setTextElideMode(Qt::ElideNone);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

  // A string grid's lines lie between the cells; here each section carries its
  // line, so a section is one pixel wider than the grid column it shows.
  QHeaderView* H = horizontalHeader();
  H->setMinimumSectionSize(0);
  H->setDefaultSectionSize(DefaultColWidth + GridLineWidth);
  H->setSectionResizeMode(QHeaderView::Fixed);
  H->setSectionsClickable(false);
  H->setHighlightSections(false);
  H->setFixedHeight(DefaultRowHeight + GridLineWidth);
  QHeaderView* V = verticalHeader();
  V->setMinimumSectionSize(0);
  V->setDefaultSectionSize(DefaultRowHeight + GridLineWidth);
  V->setSectionResizeMode(QHeaderView::Fixed);
  V->setSectionsClickable(false);
  V->setHighlightSections(false);
  V->setDefaultAlignment(Qt::AlignCenter);
  V->setFixedWidth(DefaultColWidth + GridLineWidth);
}

void THexGrid::SetGridModel(THexGridModel* Model) {
  Model_ = Model;
  setModel(Model);
  // Widths go on after setModel, once the header has a section per model column; grid column C is
  // model column C - 1.
  for (int C = 1; C < ColCount(); ++C) setColumnWidth(C - 1, ColWidths_[size_t(C)] + GridLineWidth);
}

// Without a model there is only the header row.
int THexGrid::RowCount() const { return Model_ ? Model_->RowCount() : 1; }

int THexGrid::ColCount() const { return THexGridModel::ColCount; }

QString THexGrid::Cells(int ACol, int ARow) const {
  return Model_ ? Model_->CellText(ACol, ARow) : QString();
}

int THexGrid::Col() const {
  const QModelIndex I = currentIndex();
  // Without a current cell the first data cell is reported, as grid column 1, row 1.
  return I.isValid() ? I.column() + 1 : 1;
}

int THexGrid::Row() const {
  const QModelIndex I = currentIndex();
  return I.isValid() ? I.row() + 1 : 1;
}

void THexGrid::SetCursor(int ACol, int ARow) {
  // Only data cells can hold the cursor; headers and positions past the last row are ignored.
  if (!Model_ || ACol < 1 || ACol >= ColCount() || ARow < 1 || ARow >= RowCount()) return;
  setCurrentIndex(Model_->index(ARow - 1, ACol - 1));
}

void THexGrid::SetColWidths(int ACol, int Width) {
  if (ACol < 0 || ACol >= ColCount()) return;
  Width = std::max(Width, 0);
  ColWidths_[size_t(ACol)] = Width;
  // Grid column 0 is the vertical header, so its width sets the header's fixed width instead of a
  // column.
  if (ACol == 0)
    verticalHeader()->setFixedWidth(Width + GridLineWidth);
  else
    setColumnWidth(ACol - 1, Width + GridLineWidth);
}

bool THexGrid::NeedsScrollBar() const {
  // RowCount() - 1 is the number of data rows, each one section high, under the horizontal header.
  const int Rows = (RowCount() - 1) * (DefaultRowHeight + GridLineWidth);
  return horizontalHeader()->height() + Rows > contentsRect().height();
}

void THexGrid::UpdateScrollBar() {
  // The policy is chosen by the caller's call, not by Qt, so it must be called again after rows or
  // size change.
  setVerticalScrollBarPolicy(NeedsScrollBar() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

int THexGrid::ClientWidth() const {
  const bool Bar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
  // Takes off the bar's hinted width only when the bar is forced on, matching what UpdateScrollBar
  // chose.
  return contentsRect().width() - (Bar ? verticalScrollBar()->sizeHint().width() : 0);
}

bool THexGrid::EditorMode() const { return Editor_ != nullptr; }

void THexGrid::SetEditorMode(bool Value) {
  if (Value) {
    // AllEditTriggers makes the request pass whatever triggers are set; edit itself still refuses
    // while locked.
    if (!Editor_ && currentIndex().isValid()) edit(currentIndex(), AllEditTriggers, nullptr);
  } else if (Editor_) {
    // Goes through the override below, which clears Editor_.
    closeEditor(Editor_, QAbstractItemDelegate::NoHint);
  }
}

QString THexGrid::EditorText() const { return Editor_ ? Editor_->text() : QString(); }

void THexGrid::SetEditLocked(bool Locked) {
  EditLocked_ = Locked;
  // Locking also closes an open editor, whose typed text is not applied.
  if (Locked) SetEditorMode(false);
}

bool THexGrid::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
  // Every editor, whether from a key, a double click or SetEditorMode, passes here, so the lock
  // covers them all.
  if (EditLocked_ || !Index.isValid()) return false;
  return QTableView::edit(Index, Trigger, Event);
}

void THexGrid::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  // Only the tracked editor clears the tracking; it is cleared before Qt deletes the widget.
  if (Editor && Editor == Editor_) {
    Editor_ = nullptr;
    EditorIndex_ = QPersistentModelIndex();
  }
  QTableView::closeEditor(Editor, Hint);
}

void THexGrid::reset() {
  // A model reset closes editors without closeEditor, so the tracking is cleared here to keep
  // Editor_ from pointing at a deleted widget.
  Editor_ = nullptr;
  EditorIndex_ = QPersistentModelIndex();
  QTableView::reset();
}

QItemSelectionModel::SelectionFlags THexGrid::selectionCommand(const QModelIndex& Index,
                                                               const QEvent* Event) const {
  // A call with no event, such as SetCursor's setCurrentIndex, selects just the new current cell
  // and drops the old selection.
  if (!Event) return QItemSelectionModel::ClearAndSelect;
  return QTableView::selectionCommand(Index, Event);
}

void THexGrid::EditorCreated(QLineEdit* Editor, const QModelIndex& Index) {
  Editor_ = Editor;
  EditorIndex_ = Index;
  // textEdited fires only for typing, not for setEditorData's setText; the guard skips an editor
  // that was replaced and an index whose row was removed.
  connect(Editor, &QLineEdit::textEdited, this, [this, Editor](const QString& Text) {
    if (Editor != Editor_ || !EditorIndex_.isValid()) return;
    emit SetEditText(EditorIndex_.column() + 1, EditorIndex_.row() + 1, Text);
  });
}

QChar THexGrid::TypedChar(const QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Return:
    // Enter gives character 13 and Backspace 8, so listeners see them as typed characters.
    case Qt::Key_Enter: return QChar(13);
    case Qt::Key_Backspace: return QChar(8);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete: return {};  // X11 gives Delete the text DEL; it types nothing
    default: return Event->text().isEmpty() ? QChar() : Event->text().at(0);
  }
}

bool THexGrid::FilterKey(QKeyEvent* Event) {
  QChar Key = TypedChar(Event);
  if (Key.isNull()) return false;  // navigation and editing keys type nothing
  // Listeners hear the character before Qt moves the cursor or opens an editor for the same key.
  emit KeyPress(Key);
  return Key.isNull();
}

void THexGrid::keyPressEvent(QKeyEvent* Event) {
  if (FilterKey(Event)) {
    Event->accept();
    return;
  }
  // While set, the delegate's filter lets the key through, so a key forwarded into a new editor is
  // not announced a second time.
  Forwarding_ = true;
  QTableView::keyPressEvent(Event);
  Forwarding_ = false;
}

THexGridDelegate::THexGridDelegate(THexGrid* Grid) : QStyledItemDelegate(Grid), Grid_(Grid) {}

QWidget* THexGridDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem&,
                                        const QModelIndex& Index) const {
  // A frameless centred line edit, so the editor looks like the cell text.
  auto* Editor = new QLineEdit(Parent);
  Editor->setFrame(false);
  Editor->setAlignment(Qt::AlignCenter);
  Grid_->EditorCreated(Editor, Index);
  return Editor;
}

const QStaticText& THexGridDelegate::LaidOut(const QString& Text, const QFont& Font) const {
  // A few hundred texts at the most; a cap keeps odd ones from piling up.
  if (Font != CacheFont_ || Cache_.size() > 1024) {
    Cache_.clear();
    CacheFont_ = Font;
  }
  auto It = Cache_.find(Text);
  if (It == Cache_.end()) {
    QStaticText Static(Text);
    Static.setTextFormat(Qt::PlainText);
    Static.setPerformanceHint(QStaticText::AggressiveCaching);
    // Prepared with the identity transform and the cell font, so drawing needs no layout.
    Static.prepare(QTransform(), Font);
    It = Cache_.insert(Text, Static);
  }
  return *It;
}

void THexGridDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                             const QModelIndex& Index) const {
  const QString Text = Index.data(Qt::DisplayRole).toString();
  // Cell texts are two digits or one character; anything else, and a cell
  // being edited, goes the style's way.
  if (Text.size() > 2 || (Option.state & QStyle::State_Editing)) {
    QStyledItemDelegate::paint(Painter, Option, Index);
    return;
  }
  QStyle* Style = Option.widget ? Option.widget->style() : QApplication::style();
  const bool Selected = Option.state & QStyle::State_Selected;
  // Only a selected cell has a panel of its own; the grid's background is painted.
  if (Selected) Style->drawPrimitive(QStyle::PE_PanelItemViewItem, &Option, Painter, Option.widget);
  if (!Text.isEmpty()) {
    QPalette::ColorGroup Group = (Option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    // An enabled cell in a window without focus takes the palette's inactive colours.
    if (Group == QPalette::Normal && !(Option.state & QStyle::State_Active)) Group = QPalette::Inactive;
    const QStaticText& Static = LaidOut(Text, Option.font);
    const QSizeF Size = Static.size();
    // Centred in the cell on whole pixels; a text wider than its column is cut
    // at the cell's edges.
    const QPoint At(Option.rect.x() + qRound((Option.rect.width() - Size.width()) / 2),
                    Option.rect.y() + qRound((Option.rect.height() - Size.height()) / 2));
    // The clip is saved and restored only when needed, keeping the common case cheap.
    const bool Clip = Size.width() > Option.rect.width() || Size.height() > Option.rect.height();
    if (Clip) {
      Painter->save();
      Painter->setClipRect(Option.rect, Qt::IntersectClip);
    }
    Painter->setFont(Option.font);
    Painter->setPen(Option.palette.color(Group, Selected ? QPalette::HighlightedText : QPalette::Text));
    Painter->drawStaticText(At, Static);
    if (Clip) Painter->restore();
  }
  if (Option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect Focus;
    // Copies the state, palette and font of the item option into the focus option.
    Focus.QStyleOption::operator=(Option);
    Focus.rect = Option.rect;
    Focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup Group = (Option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    Focus.backgroundColor =
        Option.palette.color(Group, (Option.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
    Style->drawPrimitive(QStyle::PE_FrameFocusRect, &Focus, Painter, Option.widget);
  }
}

void THexGridDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
  auto* Line = static_cast<QLineEdit*>(Editor);
  Line->setText(Index.data(Qt::EditRole).toString());
  // All text is selected, so the first typed character replaces it.
  Line->selectAll();
}

// Left empty so closing the editor never writes into the model; the typed text reaches listeners
// through SetEditText only.
void THexGridDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

bool THexGridDelegate::eventFilter(QObject* Watched, QEvent* Event) {
  // The key filter comes before the delegate's own Enter and Escape handling.
  if (Event->type() == QEvent::KeyPress && !Grid_->Forwarding_ &&
      Grid_->FilterKey(static_cast<QKeyEvent*>(Event)))
    return true;
  // Keys that type nothing reach the delegate's own handling, which closes the editor on Enter or
  // Escape.
  return QStyledItemDelegate::eventFilter(Watched, Event);
}

}  // namespace corvane

// A status bar with fixed-width text panels, or one simple panel. A text that
// does not fit its panel is shortened in the middle and shows whole in the
// panel's hint; no text widens the window.
#pragma once

#include <QStatusBar>
#include <QString>
#include <vector>

class QLabel;

namespace classlib {

class TStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit TStatusBar(QWidget* Parent = nullptr);

  // Adds a panel of Width pixels (0 or less: takes the rest of the bar).
  int AddPanel(int Width, const QString& Text = {}, Qt::Alignment Align = Qt::AlignCenter);
  int PanelCount() const { return static_cast<int>(Panels_.size()); }
  QString PanelText(int Index) const;
  void SetPanelText(int Index, const QString& Text);
  QLabel* Panel(int Index) const;
  // The least width of the panel that takes the rest of the bar; the bar's
  // wish, and so its window's, grows with it.
  void SetPanelMinimumWidth(int Index, int Width);

  // Simple mode: the bar shows one text over its whole width.
  void SetSimpleText(const QString& Text);
  QString SimpleText() const;

 private:
  std::vector<QLabel*> Panels_;
  QLabel* Simple_ = nullptr;
};

}  // namespace classlib

// The command-line help window: a fixed text in a fixed-pitch font.
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

namespace corvane {

class TFormHelp : public QDialog {
  Q_OBJECT
 public:
  explicit TFormHelp(QWidget* Parent = nullptr);
  ~TFormHelp() override;

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* BitBtn1 = nullptr;

  static constexpr int DesignClientWidth = 570;
  static constexpr int DesignClientHeight = 330;

  // Shows the window modally; changes nothing.
  void ShowHelp();

  // The eighteen lines of the command-line text.
  static QStringList HelpLines();

 private:
  void CreateControls();
  void ConnectHandlers();
};

extern TFormHelp* FormHelp;

}  // namespace corvane

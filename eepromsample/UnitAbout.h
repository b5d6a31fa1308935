// Feldrin's about window: what the program is for, and its links.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace corvane {
class TOrbUrlLabel;
}

namespace feldrin {

class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAbout(QWidget* Parent = nullptr);

  // Shows the window modally; returns when it closes.
  void ShowAbout();

  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  corvane::TOrbUrlLabel* OrbUrlLabel1 = nullptr;
  corvane::TOrbUrlLabel* OrbUrlLabel2 = nullptr;
  QLabel* Label7 = nullptr;
  corvane::TOrbUrlLabel* OrbUrlLabel3 = nullptr;
  QPushButton* Button1 = nullptr;

 private:
  void CreateDesign();
  void ConnectEvents();
  void FormCreate();
};

extern TFormAbout* FormAbout;

}  // namespace feldrin

// The advertisement window shown once at start: a rich-text text from the
// program's resources, two pictures and two web links.
#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace corvane {

class TOrbUrlLabel;

class TFormAdvertise : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAdvertise(QWidget* Parent = nullptr);
  ~TFormAdvertise() override;

  QLabel* Image1 = nullptr;
  QTextEdit* RichEdit1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Image2 = nullptr;
  TOrbUrlLabel* OrbUrlLabel1 = nullptr;
  TOrbUrlLabel* OrbUrlLabel2 = nullptr;
  QPushButton* BitBtnOk = nullptr;

  static constexpr int DesignClientWidth = 610;
  static constexpr int DesignClientHeight = 433;
  static constexpr uint32_t BackgroundColor = 16773360;  // 0x00BBGGRR

  // Loads the advertisement text once; a missing resource leaves it empty.
  void FormCreate();
  // Sets the project link, then shows the window modally.
  void ShowAdvertisement();

 private:
  void CreateControls();
  void ConnectHandlers();
};

// The maker's web address of the first link.
QString MakerWebAddress();

extern TFormAdvertise* FormAdvertise;

}  // namespace corvane

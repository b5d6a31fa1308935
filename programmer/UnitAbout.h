// The about window: title, version, credit line, the box firmware and links.
#pragma once

#include <QDialog>
#include <cstdint>

class QFrame;
class QLabel;
class QPushButton;

namespace corvane {

class TOrbUrlLabel;

class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAbout(QWidget* Parent = nullptr);
  ~TFormAbout() override;

  QFrame* Panel1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* LabelVersion = nullptr;
  QLabel* LabelBeta = nullptr;
  QLabel* LabelPellmark = nullptr;
  QLabel* Label2 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* LabelFirmware = nullptr;
  QFrame* PanelPellmark = nullptr;
  QLabel* Label4 = nullptr;
  TOrbUrlLabel* OrbUrlLabel1 = nullptr;
  QLabel* Label5 = nullptr;
  TOrbUrlLabel* OrbUrlLabel2 = nullptr;
  QLabel* Label6 = nullptr;
  TOrbUrlLabel* OrbUrlLabel3 = nullptr;
  QLabel* Label7 = nullptr;
  TOrbUrlLabel* OrbUrlLabel4 = nullptr;
  QPushButton* BitBtnClose = nullptr;

  static constexpr int DesignClientWidth = 449;
  static constexpr int DesignClientHeight = 326;

  // Fills the version, credit and link texts once.
  void FormCreate();
  // Writes the firmware line from the firmware byte (0: not connected), then
  // shows the window modally.
  void ShowAbout(uint32_t Firmware);

  // "1.3" for 0x13; the text of string 65289 for 0.
  static QString FirmwareText(uint32_t Firmware);

 private:
  void CreateControls();
  void ConnectHandlers();
};

// The texts of our own that the about window shows.
QString CreditText();            // year, author and publisher; holds an ampersand
QString AuthorMailAddress();
QString SupportMailAddress();
QString SupportSubject();        // "Corvane 1.0 ID: " and the seven-character identifier

extern TFormAbout* FormAbout;

}  // namespace corvane

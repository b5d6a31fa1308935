// Corvane's main window: file, memory, start address, connection and the
// write road (Reload & Write).
#pragma once

#include "FileDialog.h"
#include "Forms.h"

#include <QLabel>
#include <QMainWindow>
#include <cstdint>

class QAction;
class QCheckBox;
class QFrame;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTimer;
class QToolButton;

namespace classlib {
class TGauge;
class TSpinButton;
class TStatusBar;
}  // namespace classlib

namespace corvane {

// Panel 2's texts: the result of the last write.
enum TWriteResult : int32_t {
  wrOk = 0,
  wrNoData = 1,
  wrFailed = 2,
  wrNoDevice = 3,
  wrOutOfRange = 4,
  wrNotSupported = 5,  // the profile's device type has no write routine
};
QString WriteResultText(int32_t Result);

// The message for a load result of the file check (panel 3).
QString LoadResultText(int32_t Result);

class TFormMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFormMain(QWidget* Parent = nullptr);
  ~TFormMain() override;

  // Controls, by their design names.
  QToolButton* SpeedButtonFile = nullptr;
  QToolButton* SpeedButtonConnect = nullptr;
  QToolButton* SpeedButtonOptions = nullptr;
  QToolButton* SpeedButtonInfo = nullptr;
  QToolButton* SpeedButtonExit = nullptr;
  QToolButton* SpeedButtonWrite = nullptr;
  QToolButton* SpeedButtonReset = nullptr;
  QToolButton* SpeedButtonHex = nullptr;
  QRadioButton* RadioButtonFlash = nullptr;
  QRadioButton* RadioButtonEEPROM = nullptr;
  QLabel* LabelAddress = nullptr;
  QLineEdit* EditAddress = nullptr;
  classlib::TSpinButton* SpinButton1 = nullptr;
  classlib::TSpinButton* SpinButton2 = nullptr;
  classlib::TSpinButton* SpinButton3 = nullptr;
  classlib::TSpinButton* SpinButton4 = nullptr;
  QCheckBox* CheckBoxVerify = nullptr;
  QCheckBox* CheckBoxBackup = nullptr;
  classlib::TElidedLabel* LabelFileName = nullptr;
  QLabel* LabelFileSize = nullptr;
  QLabel* LabelFormat = nullptr;
  classlib::TElidedLabel* LabelProfile = nullptr;
  classlib::TGauge* Gauge1 = nullptr;
  QLabel* LabelTime = nullptr;
  classlib::TStatusBar* StatusBar1 = nullptr;
  classlib::TFileDialog OpenDialog1{classlib::TFileDialog::TKind::Open};
  QTimer* TimerReset = nullptr;
  QTimer* TimerExec = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* copysettingsascommandlineparametersintoclipboard1 = nullptr;
  QAction* viewcommandlineparameters1 = nullptr;

  bool WriteOk = false;     // the last write road ended with code 0
  uint8_t ExecMode = 0;     // start-up action: 0 none, 1 help, 2 write, 3 advertisement
  bool FirstSetup = false;  // until SetupDlg has run once

  void LoadFile(const QString& FileName);
  void SetStartAddress(int32_t Address);
  void SetupDlg();

  // Event handlers.
  void FormCreate();
  void FormCloseQuery(bool& CanClose);
  void FormClose();
  void SpeedButtonFileClick();
  void SpeedButtonConnectClick();
  void SpeedButtonWriteClick();
  void SpeedButtonExitClick();
  void SpeedButtonResetClick();
  void SpeedButtonOptionsClick();
  void SpeedButtonInfoClick();
  void SpeedButtonHexClick();
  void viewcommandlineparameters1Click();
  void copysettingsascommandlineparametersintoclipboard1Click();
  void TimerExecTimer();
  void TimerResetTimer();
  void SpinButton1DownClick();
  void SpinButton1UpClick();
  void SpinButton2DownClick();
  void SpinButton2UpClick();
  void SpinButton3DownClick();
  void SpinButton3UpClick();
  void SpinButton4DownClick();
  void SpinButton4UpClick();
  void RadioButtonEEPROMClick();

  // The system-menu commands the program appends.
  static constexpr int CommandWrite = 0xF200;
  static constexpr int CommandReset = 0xF201;
  // The application's message hook: takes the two appended commands.
  void AppMessage(QObject* Receiver, QEvent* Event, bool& Handled);

  // The program's credit line, shown in panel 3 when no message is pending.
  static QString CreditLine();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void ConnectEvents();
  void ShowPort();
  void SpinBy(int32_t Step);
  void SetWriteEnabled();
  void PostClose();
  void ShowToFront();

  // The filter index whose reader loaded the kept file (Config.LastFile).
  // Reload & Write and the stored FileType follow it; the dialog's own index
  // stays what the user chose last, a pick that failed included.
  int LoadedFilterIndex_ = 1;
};

extern TFormMain* FormMain;

}  // namespace corvane

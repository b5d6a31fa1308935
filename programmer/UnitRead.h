// The hex view window: a data block of up to 65,536 bytes in a grid, loaded
// from and saved to binary and Intel HEX files, edited in place, and written
// to or read from an AT89S8252.
#pragma once

#include "FileDialog.h"
#include "ProgRequest.h"

#include <QWidget>
#include <array>
#include <cstdint>

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

namespace classlib {
class TGauge;
class TSpinButton;
class TStatusBar;
}  // namespace classlib

namespace corvane {

class THexGrid;
class THexGridModel;

class TFormRead : public QWidget {
  Q_OBJECT
 public:
  static constexpr int BufferSize = 131072;
  static constexpr int32_t MaxSize = 0x10000;
  // What one AT89S8252 write instruction can address.
  static constexpr int32_t CodeMemorySize8252 = 8192;
  static constexpr int32_t DataMemorySize8252 = 2048;

  explicit TFormRead(QWidget* Parent = nullptr);
  ~TFormRead() override;

  // Controls, in design order.
  classlib::TStatusBar* StatusBar1 = nullptr;
  QFrame* Panel1 = nullptr;
  THexGrid* StringGrid1 = nullptr;
  QLineEdit* EditSize = nullptr;
  classlib::TSpinButton* SpinButtonSize1 = nullptr;
  classlib::TSpinButton* SpinButtonSize2 = nullptr;
  classlib::TSpinButton* SpinButtonSize3 = nullptr;
  classlib::TSpinButton* SpinButtonSize4 = nullptr;
  QLabel* Label1 = nullptr;
  QToolButton* SpeedButtonClear = nullptr;
  QToolButton* SpeedButtonLoad = nullptr;
  QToolButton* SpeedButtonWrite = nullptr;
  QToolButton* SpeedButtonRead = nullptr;
  QToolButton* SpeedButtonSave = nullptr;
  QToolButton* SpeedButtonExit = nullptr;
  classlib::TFileDialog OpenDialog1{classlib::TFileDialog::TKind::Open};
  classlib::TFileDialog SaveDialog1{classlib::TFileDialog::TKind::Save};

  // Fields.
  devices::TProgRequest Request;
  std::array<uint8_t, BufferSize> Buffer{};
  classlib::TGauge* Gauge = nullptr;
  QLabel* LabelTime = nullptr;
  bool Modified = false;
  bool InSetEditText = false;

  THexGridModel* GridModel = nullptr;

  void RefreshView();
  static uint8_t HexStrToByte(const QString& Text);
  static int32_t HexToInt(const QString& Text);
  void CommitCell(int ACol, int ARow);

  // True while this window's own write or read runs.
  bool Running() const { return Running_; }

  void FormCreate();
  void FormDestroy();
  void FormClose();
  void FormResize();
  void StringGrid1SetEditText(int ACol, int ARow, const QString& Value);
  void StringGrid1KeyPress(QChar& Key);
  void EditSizeKeyPress(QChar& Key);
  void EditSizeExit();
  void SpinButtonSize1DownClick(QObject* Sender);
  void SpinButtonSize1UpClick(QObject* Sender);
  void SpeedButtonClearClick();
  void SpeedButtonLoadClick();
  void SpeedButtonWriteClick();
  void SpeedButtonReadClick();
  void SpeedButtonSaveClick();
  void SpeedButtonExitClick();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  void PlaceStatusControls();
  // Size from the size edit, cut to 0..MaxSize, and shown again.
  void TakeSizeFromEdit();
  void ShowSize();
  // Runs one box operation under the process-wide busy flag; false when
  // another operation runs.
  template <typename Operation>
  bool RunBoxOperation(Operation&& Op);

  bool Running_ = false;
  bool CloseRequested_ = false;
  bool Created_ = false;
};

extern TFormRead* FormRead;

}  // namespace corvane

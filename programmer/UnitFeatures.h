// The fuse-bit dialog: AVR clock fuse bits edited bit by bit, AT89S8253 user
// fuses and lock bits as check boxes, written through the fuse routines.
#pragma once

#include "ProgRequest.h"

#include <QDialog>
#include <QLineEdit>
#include <array>
#include <cstdint>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;

namespace corvane {

// A read-only bit edit that reports clicks and key presses like the original
// edit control's OnClick and OnKeyDown.
class TBitEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TBitEdit(const QString& Name, QWidget* Parent = nullptr);

 signals:
  void Click();
  void KeyDown(int Key, Qt::KeyboardModifiers Shift);

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
};

// How a bit value is shown.
extern const std::array<const char*, 2> BitText;

class TFormFeatures : public QDialog {
  Q_OBJECT
 public:
  explicit TFormFeatures(QWidget* Parent = nullptr);
  ~TFormFeatures() override;

  // Controls, in design order.
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label7 = nullptr;
  TBitEdit* CKOPT = nullptr;
  TBitEdit* CKSEL3 = nullptr;
  TBitEdit* CKSEL2 = nullptr;
  TBitEdit* CKSEL1 = nullptr;
  TBitEdit* CKSEL0 = nullptr;
  TBitEdit* SUT1 = nullptr;
  TBitEdit* SUT0 = nullptr;
  QPushButton* BitBtnWrite = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label14 = nullptr;
  QLabel* Label13 = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* Label15 = nullptr;
  QLabel* Label16 = nullptr;
  QCheckBox* CheckBoxFuse4 = nullptr;
  QCheckBox* CheckBoxFuse3 = nullptr;
  QCheckBox* CheckBoxFuse2 = nullptr;
  QCheckBox* CheckBoxFuse1 = nullptr;
  QCheckBox* CheckBoxLock3 = nullptr;
  QCheckBox* CheckBoxLock2 = nullptr;
  QCheckBox* CheckBoxLock1 = nullptr;

  // Fields; nothing in the program fills them, an opener would.
  uint8_t FuseHigh = 0;
  uint8_t FuseLow = 0;
  uint8_t Fuses8253 = 0;
  uint8_t Lock8253 = 0;
  uint8_t DeviceType = 0;        // TDeviceType code
  devices::TProgRequest Request;  // only SCK, MISO and MOSI: the levels restored on close

  // The dialog's design client area and the client size FormCreate cuts it to.
  static constexpr int DesignClientWidth = 185;
  static constexpr int DesignClientHeight = 272;
  static constexpr int OuterWidth = 193;
  static constexpr int OuterHeight = 178;

  void FormCreate();
  void FormClose();

  void CKOPTClick();
  void CKSEL0Click();
  void CKSEL1Click();
  void CKSEL2Click();
  void CKSEL3Click();
  void SUT0Click();
  void SUT1Click();

  void CKOPTKeyDown(int Key, Qt::KeyboardModifiers Shift);
  void CKSEL0KeyDown(int Key, Qt::KeyboardModifiers Shift);
  void CKSEL1KeyDown(int Key, Qt::KeyboardModifiers Shift);
  void CKSEL2KeyDown(int Key, Qt::KeyboardModifiers Shift);
  void CKSEL3KeyDown(int Key, Qt::KeyboardModifiers Shift);
  void SUT0KeyDown(int Key, Qt::KeyboardModifiers Shift);
  void SUT1KeyDown(int Key, Qt::KeyboardModifiers Shift);

  void BitBtnWriteClick();

 public slots:
  void reject() override;  // Escape closes through the ordinary close path
  void setVisible(bool Visible) override;  // centred on the main form's screen when shown

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  static void ToggleBit(uint8_t& Field, uint8_t Mask, QLineEdit* Edit);
};

extern TFormFeatures* FormFeatures;

}  // namespace corvane

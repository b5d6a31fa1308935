// The 25LC040 protocol and its progress dialog: box set-up after a connect,
// one sequential read from address 0, page writes with status polling and an
// optional read-back.
#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;

namespace classlib {
class TGauge;
}

namespace feldrin {

class TFormProg : public QDialog {
  Q_OBJECT
 public:
  explicit TFormProg(QWidget* Parent = nullptr);

  // Puts the box lines into the state the 25LC040 needs; once after every
  // successful Connect, before any read or write.
  void SetupBox();
  // Reads chip bytes 0..Count-1 into Buf. False only for no Buf or Count <= 0.
  bool ReadEEPROM(uint8_t* Buf, int32_t Count);
  // Writes Buf[0..Count-1] to chip addresses 0..Count-1 (Count at most 512),
  // page by page; with Verify, reads back and compares. Buf must stay valid
  // and unchanged until the call returns.
  bool WriteEEPROM(const uint8_t* Buf, int32_t Count, bool Verify);

  classlib::TGauge* Gauge1 = nullptr;
  QLabel* Label1 = nullptr;
  // True only while WriteEEPROM reads back: ReadEEPROM then leaves the
  // dialog as it is.
  bool Verifying = false;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void FormCreate();
  void FormClose();
  void StartGauge(int32_t Count, uint32_t Bgr);
};

// The single instance, created at program start.
extern TFormProg* FormProg;

}  // namespace feldrin

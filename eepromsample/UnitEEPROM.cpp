#include "UnitEEPROM.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <vector>

#include "Gauge.h"
#include "SPI.h"

namespace feldrin {

TFormProg* FormProg = nullptr;

namespace {

constexpr int32_t kPageSize = 16;
constexpr int kMaxPolls = 100;
constexpr int32_t kPollWaitMicros = 500;

constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWrite = 0x02;
constexpr uint8_t kWren = 0x06;
constexpr uint8_t kRdsr = 0x05;
constexpr uint8_t kStatusWip = 0x01;

constexpr uint32_t kReadColor = 0x008000;   // green
constexpr uint32_t kWriteColor = 0x0000FF;  // red

// A8 travels in bit 3 of the instruction byte.
uint8_t Instruction(uint8_t Base, uint32_t Address) {
  return static_cast<uint8_t>(Base | ((Address >> 5) & 0x08));
}

void Select() { SPI::SetEnables(0, 0); }
void Deselect() { SPI::SetEnables(0, 1); }

}  // namespace

TFormProg::TFormProg(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormProg"));
  setWindowTitle(QStringLiteral("Programming EEPROM"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(329, 58);

  Label1 = new QLabel(QStringLiteral("Progress:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 6, 313, 18);

  Gauge1 = new classlib::TGauge(this);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setGeometry(8, 28, 313, 22);

  FormCreate();
}

void TFormProg::FormCreate() { Verifying = false; }

void TFormProg::FormClose() {}

// Closing only hides the dialog; a running operation goes on to its end.
void TFormProg::closeEvent(QCloseEvent* Event) {
  FormClose();
  QDialog::closeEvent(Event);
}

void TFormProg::showEvent(QShowEvent* Event) {
  if (const QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen()) {
    QRect Frame = frameGeometry();
    Frame.moveCenter(Screen->availableGeometry().center());
    move(Frame.topLeft());
  }
  QDialog::showEvent(Event);
}

void TFormProg::StartGauge(int32_t Count, uint32_t Bgr) {
  Gauge1->SetMaxValue((Count + 15) / 16 * 16);
  Gauge1->SetProgress(0);
  Gauge1->SetForeColor(Bgr);
}

void TFormProg::SetupBox() {
  SPI::SetEnables(0, 1);
  SPI::SetLevels(0, 0, 0);
  SPI::SetReadMode(1);  // the 25LC040 shifts its answer out after the clock edge
  SPI::SetCycleTime(0);
}

bool TFormProg::ReadEEPROM(uint8_t* Buf, int32_t Count) {
  if (Buf == nullptr || Count <= 0) return false;
  StartGauge(Count, kReadColor);
  if (!Verifying) show();
  QCoreApplication::processEvents();

  // One READ from address 0; the chip's own counter runs through the whole
  // range, so no address is sent again. Its input is ignored meanwhile, so
  // each exchange simply sends back what the previous one received.
  uint8_t Buffer[kPageSize] = {};
  Buffer[0] = kRead;
  Buffer[1] = 0x00;
  Select();
  SPI::SPIW(Buffer, 2);
  for (int32_t Address = 0; Address < Count;) {
    SPI::SPIWR(Buffer, Buffer, kPageSize);
    for (int32_t k = 0; k < kPageSize && Address + k < Count; ++k) Buf[Address + k] = Buffer[k];
    Address += kPageSize;
    Gauge1->SetProgress(Address);
    QCoreApplication::processEvents();
  }
  Deselect();

  if (!Verifying) hide();
  return true;
}

bool TFormProg::WriteEEPROM(const uint8_t* Buf, int32_t Count, bool Verify) {
  bool Result = false;
  if (Buf == nullptr || Count <= 0) return false;
  StartGauge(Count, kWriteColor);
  show();
  QCoreApplication::processEvents();

  bool Good = true;
  for (int32_t Address = 0; Address < Count && Good;) {
    uint8_t Page[kPageSize];
    for (int32_t k = 0; k < kPageSize; ++k)
      Page[k] = Address + k < Count ? Buf[Address + k] : 0xFF;

    uint8_t Enable = kWren;
    Select();
    SPI::SPIW(&Enable, 1);
    Deselect();

    // Instruction, address and page are 18 bytes; the box carries at most 16
    // per call, so they go out as 10 + 8 inside one chip-select period.
    uint8_t Head[10];
    Head[0] = Instruction(kWrite, static_cast<uint32_t>(Address));
    Head[1] = static_cast<uint8_t>(Address & 0xFF);
    for (int k = 0; k < 8; ++k) Head[2 + k] = Page[k];
    Select();
    SPI::SPIW(Head, 10);
    SPI::SPIW(Page + 8, 8);
    Deselect();  // the chip starts its write cycle here

    Good = false;
    for (int Poll = 0; Poll < kMaxPolls && !Good; ++Poll) {
      SPI::Delay(kPollWaitMicros);
      uint8_t Command[2] = {kRdsr, 0x00};
      uint8_t Reply[2] = {0xFF, 0xFF};
      Select();
      SPI::SPIWR(Command, Reply, 2);
      Deselect();
      Good = (Reply[1] & kStatusWip) == 0;
    }

    Address += kPageSize;
    Gauge1->SetProgress(Address);
    QCoreApplication::processEvents();
  }
  Result = Good;

  if (Verify && Result) {
    Verifying = true;
    std::vector<uint8_t> Back(static_cast<size_t>(Count));
    ReadEEPROM(Back.data(), Count);
    for (int32_t i = 0; i < Count; ++i)
      if (Back[static_cast<size_t>(i)] != Buf[i]) Result = false;
    Verifying = false;
  }

  hide();
  return Result;
}

}  // namespace feldrin

#include "Unit89S8253.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Programming.h"
#include "SPI.h"

namespace devices {

std::array<uint8_t, 16384> CodeBackup{};
std::array<uint8_t, 2048> DataBackup{};
bool Mode8253 = false;

namespace {

constexpr int32_t CodePages = CodeSize8253 / CodePageSize8253;  // 192
constexpr int32_t DataPages = DataSize8253 / DataPageSize8253;  // 64
constexpr int32_t Piece = 16;  // the longest transfer the box takes

constexpr uint8_t WriteCodeOp = 0x50;
constexpr uint8_t WriteDataOp = 0xD0;
constexpr uint8_t ReadCodeOp = 0x30;
constexpr uint8_t ReadDataOp = 0xB0;

void Send(uint8_t* Bytes, int32_t Count) { SPI::SPIW(Bytes, Count); }

// The header carries address bits 13..6 (code) or 10..5 (data).
void CodeHeader(uint8_t* Header, uint8_t Op, uint16_t Address) {
  Header[0] = Op;
  Header[1] = static_cast<uint8_t>((Address >> 8) & 0x3F);
  Header[2] = static_cast<uint8_t>(Address & 0xC0);
}

void DataHeader(uint8_t* Header, uint8_t Op, uint16_t Address) {
  Header[0] = Op;
  Header[1] = static_cast<uint8_t>((Address >> 8) & 0x07);
  Header[2] = static_cast<uint8_t>(Address & 0xE0);
}

// The whole instruction in pieces of 16 from its first byte: 16+16+16+16+3
// for a code page, 16+16+3 for a data page.
void SendWholeInstruction(const uint8_t* Header, const uint8_t* Page, int32_t PageSize) {
  std::vector<uint8_t> Instruction(3 + static_cast<size_t>(PageSize));
  std::memcpy(Instruction.data(), Header, 3);
  std::memcpy(Instruction.data() + 3, Page, static_cast<size_t>(PageSize));
  const int32_t Total = static_cast<int32_t>(Instruction.size());
  for (int32_t At = 0; At < Total; At += Piece) Send(Instruction.data() + At, std::min(Piece, Total - At));
}

// The header alone, then the data in pieces of 16.
void SendHeaderThenData(const uint8_t* Header, const uint8_t* Page, int32_t PageSize) {
  uint8_t Head[3] = {Header[0], Header[1], Header[2]};
  Send(Head, 3);
  uint8_t Chunk[Piece];
  for (int32_t At = 0; At < PageSize; At += Piece) {
    std::memcpy(Chunk, Page + At, Piece);
    Send(Chunk, Piece);
  }
}

// The header, then the page clocked in while zero bytes go out.
void ReadPage(const uint8_t* Header, uint8_t* Page, int32_t PageSize) {
  uint8_t Head[3] = {Header[0], Header[1], Header[2]};
  Send(Head, 3);
  uint8_t Zeros[Piece] = {};
  for (int32_t At = 0; At < PageSize; At += Piece) {
    std::memset(Zeros, 0, sizeof Zeros);
    SPI::SPIWR(Zeros, Page + At, Piece);
  }
}

void ReadCodePage(uint16_t Address, uint8_t* Page) {
  uint8_t Header[3];
  CodeHeader(Header, ReadCodeOp, Address);
  ReadPage(Header, Page, CodePageSize8253);
}

void ReadDataPage(uint16_t Address, uint8_t* Page) {
  uint8_t Header[3];
  DataHeader(Header, ReadDataOp, Address);
  ReadPage(Header, Page, DataPageSize8253);
}

// What the two write routines differ in.
struct TMemory {
  int32_t Size;
  int32_t PageSize;
  uint32_t PageBaseMask;
  uint32_t OffsetMask;
};
constexpr TMemory Code{CodeSize8253, CodePageSize8253, 0x3FC0, 0x3F};
constexpr TMemory Data{DataSize8253, DataPageSize8253, 0x7E0, 0x1F};

// Refuses what cannot be written: no data, or data past the end of the memory,
// whose pages would land on other addresses after the whole chip is erased.
// prDone: the request can go.
TProgResult Check(const TProgRequest& Request, const TMemory& Memory) {
  if (Request.Data == nullptr || Request.Size < 1) return prNoData;
  if (Request.StartAddress < 0 || static_cast<int64_t>(Request.StartAddress) + Request.Size > Memory.Size)
    return prOutOfRange;
  return prDone;
}

// The pages from the one holding StartAddress through the one holding the last
// byte, 0xFF around the data.
struct TImage {
  uint16_t PageBase = 0;
  int32_t PageCount = 0;
  int32_t Offset = 0;
  std::vector<uint8_t> Bytes;

  uint16_t PageAddress(int32_t Page, const TMemory& Memory) const {
    return static_cast<uint16_t>(PageBase + Page * Memory.PageSize);
  }
};

TImage BuildImage(const TProgRequest& Request, const TMemory& Memory) {
  TImage Image;
  const int64_t Start = Request.StartAddress;
  const int64_t End = Start + Request.Size;
  Image.PageBase = static_cast<uint16_t>(static_cast<uint32_t>(Request.StartAddress) & Memory.PageBaseMask);
  Image.PageCount = static_cast<int32_t>((End + Memory.PageSize - 1) / Memory.PageSize - Start / Memory.PageSize);
  Image.Offset = static_cast<int32_t>(static_cast<uint32_t>(Request.StartAddress) & Memory.OffsetMask);
  Image.Bytes.assign(static_cast<size_t>(Image.PageCount) * static_cast<size_t>(Memory.PageSize), 0xFF);
  std::memcpy(Image.Bytes.data() + Image.Offset, Request.Data, static_cast<size_t>(Request.Size));
  return Image;
}

// The sequence both writes follow; IsCode says which memory is written.
TProgResult WriteMemory(const TProgRequest& Request, TProgressDisplay& Progress, bool IsCode) {
  const TMemory& Memory = IsCode ? Code : Data;
  TProgResult Result = Check(Request, Memory);
  if (Result != prDone) return Result;

  const TImage Image = BuildImage(Request, Memory);
  const int64_t Start = NowMicros();
  StartPhase(Progress, clWriting, Image.PageCount);
  ProgrammingPrologue(Request, 1);

  if (!Enable89S8253()) {
    ProgrammingEpilogue(Request, Progress, Start);
    return prNoDevice;
  }
  SPI::Delay(20000);

  if (Request.Backup) {
    if (IsCode)
      BackupData(Progress);
    else
      BackupCode(Progress);
    StartPhase(Progress, clWriting, Image.PageCount);
  }

  uint8_t Erase[4] = {0xAC, 0x80, 0x00, 0x00};
  SPI::SPIW(Erase, 4);
  // The data write keeps its own erase wait whatever the profile says.
  SPI::Delay(IsCode ? Request.WaitErase : 10000);
  SPI::SetEnables(0, 1);
  SPI::Delay(IsCode ? 500000 : 20000);

  if (!Enable89S8253()) {
    ProgrammingEpilogue(Request, Progress, Start);
    return prNoDevice;
  }

  std::array<uint8_t, DataPageSize8253> Blank;
  Blank.fill(0xFF);
  for (int32_t i = 0; i < Image.PageCount; ++i) {
    const uint16_t Address = Image.PageAddress(i, Memory);
    const uint8_t* Page = Image.Bytes.data() + static_cast<size_t>(i) * static_cast<size_t>(Memory.PageSize);
    if (IsCode) {
      WriteCodePage(Address, Page);
      SPI::Delay(Request.WaitFlash);
    } else {
      // Every data page goes out blank first, then with its data.
      WriteDataPage(Address, Blank.data());
      SPI::Delay(Request.WaitEEPROM);
      WriteDataPage(Address, Page);
      SPI::Delay(Request.WaitEEPROM);
    }
    ProgressStep(Progress, i, Start);
  }

  if (Request.Verify) {
    StartPhase(Progress, clReading, Image.PageCount);
    std::vector<uint8_t> ReadBack(Image.Bytes.size(), 0);
    for (int32_t i = 0; i < Image.PageCount; ++i) {
      const uint16_t Address = Image.PageAddress(i, Memory);
      uint8_t* Page = ReadBack.data() + static_cast<size_t>(i) * static_cast<size_t>(Memory.PageSize);
      if (IsCode)
        ReadCodePage(Address, Page);
      else
        ReadDataPage(Address, Page);
      ProgressStep(Progress, i, Start);
    }
    const auto First = static_cast<std::ptrdiff_t>(Image.Offset);
    const auto Last = First + Request.Size;
    if (!std::equal(Image.Bytes.begin() + First, Image.Bytes.begin() + Last, ReadBack.begin() + First))
      Result = prVerifyFailed;
  }

  if (Request.Backup) {
    if (IsCode)
      RestoreData(Request, Progress);
    else
      RestoreCode(Request, Progress);
  }

  ProgrammingEpilogue(Request, Progress, Start);
  return Result;
}

}  // namespace

TProgResult Write89S8253(TProgRequest Request, TProgressDisplay& Progress) {
  Mode8253 = true;
  return Request.EEPROM ? WriteData89S8253(Request, Progress) : WriteCode89S8253(Request, Progress);
}

TProgResult WriteCode89S8253(TProgRequest Request, TProgressDisplay& Progress) {
  return WriteMemory(Request, Progress, true);
}

TProgResult WriteData89S8253(TProgRequest Request, TProgressDisplay& Progress) {
  return WriteMemory(Request, Progress, false);
}

bool Enable89S8253() { return EnableWithRetries(50000, 50000, 50000); }

void WriteCodePage(uint16_t Address, const uint8_t* Page) {
  uint8_t Header[3];
  CodeHeader(Header, WriteCodeOp, Address);
  SendWholeInstruction(Header, Page, CodePageSize8253);
}

void WriteDataPage(uint16_t Address, const uint8_t* Page) {
  uint8_t Header[3];
  DataHeader(Header, WriteDataOp, Address);
  SendWholeInstruction(Header, Page, DataPageSize8253);
}

void BackupCode(TProgressDisplay& Progress) {
  StartPhase(Progress, clReading, CodePages);
  for (int32_t p = 0; p < CodePages; ++p) {
    ReadCodePage(static_cast<uint16_t>(p * CodePageSize8253), CodeBackup.data() + p * CodePageSize8253);
    GaugeStep(Progress, p);
  }
}

void BackupData(TProgressDisplay& Progress) {
  StartPhase(Progress, clReading, DataPages);
  for (int32_t p = 0; p < DataPages; ++p) {
    ReadDataPage(static_cast<uint16_t>(p * DataPageSize8253), DataBackup.data() + p * DataPageSize8253);
    GaugeStep(Progress, p);
  }
}

// A page write times itself and the chip ignores whatever arrives meanwhile,
// so every restored page waits before the next header goes out.
void RestoreCode(const TProgRequest& Request, TProgressDisplay& Progress) {
  StartPhase(Progress, clWriting, CodePages);
  for (int32_t p = 0; p < CodePages; ++p) {
    uint8_t Header[3];
    CodeHeader(Header, WriteCodeOp, static_cast<uint16_t>(p * CodePageSize8253));
    SendHeaderThenData(Header, CodeBackup.data() + p * CodePageSize8253, CodePageSize8253);
    SPI::Delay(Request.WaitFlash);
    GaugeStep(Progress, p);
  }
}

void RestoreData(const TProgRequest& Request, TProgressDisplay& Progress) {
  StartPhase(Progress, clWriting, DataPages);
  for (int32_t p = 0; p < DataPages; ++p) {
    uint8_t Header[3];
    DataHeader(Header, WriteDataOp, static_cast<uint16_t>(p * DataPageSize8253));
    SendHeaderThenData(Header, DataBackup.data() + p * DataPageSize8253, DataPageSize8253);
    SPI::Delay(Request.WaitEEPROM);
    GaugeStep(Progress, p);
  }
}

bool WriteFuses89S8253(uint8_t Fuses, uint8_t Lock) {
  Mode8253 = true;
  if (!Enable89S8253()) return false;
  // The chip times each of these writes itself and ignores what arrives
  // meanwhile; 50 ms covers it with room.
  uint8_t FuseBits[4] = {0xAC, static_cast<uint8_t>(0x10 | (Fuses & 0x0F)), 0x00, 0x00};
  SPI::SPIW(FuseBits, 4);
  SPI::Delay(50000);
  uint8_t LockBits[4] = {0xAC, static_cast<uint8_t>(0xE0 | (Lock & 0x07)), 0x00, 0x00};
  SPI::SPIW(LockBits, 4);
  SPI::Delay(50000);
  return true;
}

}  // namespace devices

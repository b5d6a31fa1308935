/*
 * Writes and reads AT89S8252 memory with one 3-byte instruction per byte: opcode plus high address
 * bits, then the low address byte, then the data byte or 0 when reading. The write builds every
 * instruction first, then runs the prologue and programming enable. It sends each instruction
 * followed by its wait and can read everything back in groups of five to compare. The read fills a
 * separate buffer and moves it into Out. Both end with the epilogue.
 */
#include "Unit89S8252.h"

#include <array>

#include "Programming.h"
#include "SPI.h"

namespace devices {

namespace {

constexpr uint8_t OpReadCode = 0x01;
constexpr uint8_t OpWriteCode = 0x02;
constexpr uint8_t OpReadData = 0x05;
constexpr uint8_t OpWriteData = 0x06;

// Five 3-byte read instructions make one 15-byte transfer.
constexpr int32_t ReadGroup = 5;

// Byte 1 carries address bits 12..8 in bits 7..3; bits 13..15 never reach the chip.
uint8_t FirstByte(uint32_t Address, uint8_t Opcode) {
  // Example: address 0x1234 with opcode 0x02 gives (0x12 & 0x1F) << 3 = 0x90, then 0x90 | 0x02 =
  // 0x92.
  return static_cast<uint8_t>(((((Address >> 8) & 0x1F) << 3) | Opcode) & 0xFF);
}

// An address past 0xFFFF wraps, so 0x10000 goes out as 0.
uint32_t Address16(int64_t Address) { return static_cast<uint32_t>(Address) & 0xFFFF; }

void EnterProgramming() {
  SPI::SetEnables(1, 1);
  SPI::Delay(1000);
  // The AT89S8252 gives no answer to look at.
  uint8_t Enable[3] = {0xAC, 0x53, 0x00};
  SPI::SPIW(Enable, 3);
}

// Reads Size bytes in groups of five; OnByte(index, value) gets each one.
template <typename TOnByte>
void GroupedRead(const TProgRequest& Request, uint8_t Opcode, TProgressDisplay& Progress, int64_t Start,
                 TOnByte OnByte) {
  std::array<uint8_t, 3 * ReadGroup> Transmit{};
  std::array<uint8_t, 3 * ReadGroup> Receive{};
  int32_t Remaining = Request.Size;
  int64_t Address = Request.StartAddress;
  while (Remaining > 0) {
    // n is 5 except in the last group: a Size of 12 reads as 5, 5 and 2.
    const int32_t n = Remaining > ReadGroup ? ReadGroup : Remaining;
    for (int32_t j = 0; j < n; ++j) {
      const uint32_t At = Address16(Address + j);
      Transmit[3 * j] = FirstByte(At, Opcode);
      Transmit[3 * j + 1] = static_cast<uint8_t>(At & 0xFF);
      // The chip returns the read byte in this third slot while the zero goes out.
      Transmit[3 * j + 2] = 0x00;
    }
    Receive.fill(0);
    SPI::SPIWR(Transmit.data(), Receive.data(), 3 * n);
    // Address started at StartAddress, so Index is the count of bytes already read.
    const int64_t Index = Address - Request.StartAddress;
    for (int32_t j = 0; j < n; ++j) OnByte(Index + j, Receive[3 * j + 2]);
    Address += n;
    Remaining -= n;
    // The position counts bytes done, so the last group reports Size, one above the Size - 1
    // maximum set by StartPhase.
    ProgressStep(Progress, Request.Size - Remaining, Start);
  }
}

}  // namespace

TProgResult Write89S8252(TProgRequest Request, TProgressDisplay& Progress) {
  if (Request.Data == nullptr || Request.Size < 1) return prNoData;

  const uint8_t Opcode = Request.EEPROM ? OpWriteData : OpWriteCode;
  const int32_t Wait = Request.EEPROM ? Request.WaitEEPROM : Request.WaitFlash;

  std::vector<uint8_t> Instructions(3 * static_cast<size_t>(Request.Size));
  for (int32_t i = 0; i < Request.Size; ++i) {
    const uint32_t Address = Address16(static_cast<int64_t>(Request.StartAddress) + i);
    Instructions[3 * static_cast<size_t>(i)] = FirstByte(Address, Opcode);
    Instructions[3 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(Address & 0xFF);
    Instructions[3 * static_cast<size_t>(i) + 2] = Request.Data[i];
  }

  // Start is taken after the instructions are built, so the time shown covers only device work.
  const int64_t Start = NowMicros();
  StartPhase(Progress, clWriting, Request.Size);
  ProgrammingPrologue(Request, 0);
  EnterProgramming();

  for (int32_t i = 0; i < Request.Size; ++i) {
    SPI::SPIW(Instructions.data() + 3 * static_cast<size_t>(i), 3);
    // Each byte gets WaitFlash or WaitEEPROM, depending on the memory chosen.
    SPI::Delay(Wait);
    ProgressStep(Progress, i, Start);
  }
  Instructions = {};

  TProgResult Result = prDone;
  if (Request.Verify) {
    // StartPhase is not called here, so the maximum stays at Size - 1 from the write phase.
    Progress.SetForeColor(clReading);
    Progress.SetProgress(0);
    const uint8_t* Data = Request.Data;
    GroupedRead(Request, Request.EEPROM ? OpReadData : OpReadCode, Progress, Start,
                [&](int64_t Index, uint8_t Value) {
                  // Once set, prVerifyFailed stays, but the remaining bytes are still read.
                  if (Value != Data[Index]) Result = prVerifyFailed;
                });
  }

  ProgrammingEpilogue(Request, Progress, Start);
  return Result;
}

TProgResult Read89S8252(TProgRequest& Request, TProgressDisplay& Progress, std::vector<uint8_t>& Out) {
  // Unlike the write, the read does not need Data, only a positive Size.
  if (Request.Size < 1) return prNoData;

  const int64_t Start = NowMicros();
  StartPhase(Progress, clReading, Request.Size);
  // The caption shows "0,0s" before the first group arrives.
  Progress.SetCaption(TenthsText(0));
  const uint8_t Opcode = Request.EEPROM ? OpReadData : OpReadCode;

  ProgrammingPrologue(Request, 0);
  EnterProgramming();

  // Filled aside and handed over at the end, so a caller whose Out is the
  // buffer it shows keeps showing whole data while the message loop runs.
  std::vector<uint8_t> Buffer(static_cast<size_t>(Request.Size), 0);
  GroupedRead(Request, Opcode, Progress, Start,
              [&](int64_t Index, uint8_t Value) { Buffer[static_cast<size_t>(Index)] = Value; });

  ProgrammingEpilogue(Request, Progress, Start);
  Out = std::move(Buffer);
  // Data now points into Out's buffer and stays valid only while Out is not resized or reassigned.
  Request.Data = Out.data();
  return prDone;
}

}  // namespace devices

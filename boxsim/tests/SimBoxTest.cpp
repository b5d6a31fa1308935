// What a chip model sees of the box: which edges, connects and drops reach it,
// with which levels, and the slot times of its bytes. A recording model stands
// on the connector; the box is driven directly.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "SimBox.h"
#include "TestSupport.h"

namespace boxsim {
namespace {

// Checks which pin events, connects, drops and byte slots reach a chip model when a TSimBox is
// driven directly. TRecorder is registered as "recorder" and turns each callback into a string in
// one shared static list. Each TProbe row can write a stored box.ini and set an unplug fault, then
// builds a box on a fresh temporary folder. The test clears the list only after the box is built,
// runs the row's Drive, and compares the list with the row's Seen in order.
std::vector<std::string>& Seen() {
  static std::vector<std::string> Events;
  return Events;
}

// The list is shared by every row, which is why the test clears it before each Drive.
void Note(const std::string& Event) { Seen().push_back(Event); }

// std::to_string of a bool gives "0" or "1", so Reset 0 and CS 1 read as "0 1".
std::string Flags(bool Reset, bool CS) {
  return std::to_string(Reset) + " " + std::to_string(CS);
}

// Exchange answers 0xFF to every byte, and Load and Save do nothing, so the model keeps no state
// across sessions.
class TRecorder final : public TChipModel {
 public:
  void OnConnect(bool Reset, bool CS, uint64_t Now) override {
    Note("connect " + Flags(Reset, CS) + " @" + std::to_string(Now));
  }
  void OnEdge(bool Reset, bool CS, uint64_t Now) override {
    Note("edge " + Flags(Reset, CS) + " @" + std::to_string(Now));
  }
  void OnDisconnect(uint64_t Now) override { Note("drop @" + std::to_string(Now)); }
  uint8_t Exchange(uint8_t In, uint64_t SlotStart, uint64_t SlotEnd) override {
    Note("byte " + std::to_string(In) + " " + std::to_string(SlotStart) + ".." + std::to_string(SlotEnd));
    return 0xFF;
  }
  void Load(const std::filesystem::path&) override {}
  void Save(const std::filesystem::path&) override {}
};

// Registered during static initialisation under the same name that Config.Chip selects; the faults
// it is given are ignored.
const TChipRegistration Registration("recorder", [](const TChipFaults&) -> std::unique_ptr<TChipModel> {
  return std::make_unique<TRecorder>();
});

// The reply buffer is null, so the model's answers are not kept.
void Send(TSimBox& Box, std::vector<uint8_t> Bytes) {
  Box.Transfer(Bytes.data(), nullptr, static_cast<int32_t>(Bytes.size()));
}

struct TProbe {
  const char* Name;
  const char* BoxIni;  // stored defaults before the library loads; null: none
  // Number of bytes the target takes before it is unplugged; empty means never.
  std::optional<uint64_t> UnplugAfter;
  std::function<void(TSimBox&)> Drive;
  std::vector<std::string> Seen;
};

class WhatTheChipSees : public testing::TestWithParam<TProbe> {};

TEST_P(WhatTheChipSees, OnItsPins) {
  testsupport::TTempFolder Folder("quorvel-simbox");
  // box.ini is written only when the row has stored defaults, and before the box is built.
  if (GetParam().BoxIni) std::ofstream(Folder / "box.ini") << GetParam().BoxIni;
  TSimConfig Config;
  Config.Chip = "recorder";
  Config.Speed = 0;
  Config.StateFolder = Folder.Path();
  Config.Faults.UnplugAfter = GetParam().UnplugAfter;
  TSimBox Box(Config);
  Seen().clear();
  GetParam().Drive(Box);
  EXPECT_EQ(Seen(), GetParam().Seen);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WhatTheChipSees,
    testing::Values(
        TProbe{"FactoryLevelsAtConnect", nullptr, {}, [](TSimBox& B) { B.Connect(0); }, {"connect 0 1 @0"}},
        // a stored Reset 1 reaches the model at Connect, where it counts as a rise
        TProbe{"StoredEnablesAtConnect", "[Defaults]\nReset=1\nCS=0\n", {},
               [](TSimBox& B) { B.Connect(1); }, {"connect 1 0 @0"}},
        TProbe{"OnlyChangesAreEdges", nullptr, {},
               [](TSimBox& B) {
                 B.Connect(0);
                 B.SetEnables(false, true);
                 // No edge reaches the model for this call.
                 B.SetLines(true, true, true, false);
                 // Only this SetEnables changes a level; the repeat on the next line and the
                 // SetLevels, SetReadMode and SetCycleTime calls add nothing.
                 B.SetEnables(true, true);
                 B.SetEnables(true, true);
                 B.SetLevels(true, true, true);
                 B.SetReadMode(true);
                 B.SetCycleTime(3);
                 B.SetLines(false, false, false, true);
               },
               {"connect 0 1 @0", "edge 1 1 @0", "edge 1 0 @0"}},
        TProbe{"DisconnectDropsRaisedLinesOnly", nullptr, {},
               [](TSimBox& B) {
                 B.Connect(0);
                 // Straight after Connect this Disconnect adds no drop to the expected list.
                 B.Disconnect();
                 B.Connect(0);
                 B.SetLines(false, false, false, false);
                 B.Delay(5);
                 B.Disconnect();
                 // The box is already closed, so this second Disconnect reaches nothing.
                 B.Disconnect();
               },
               {"connect 0 1 @0", "connect 0 1 @0", "edge 0 0 @0", "drop @5"}},
        // the enables set in the first session are the stored ones of the next
        TProbe{"ConnectWhileOpenDisconnectsFirst", nullptr, {},
               [](TSimBox& B) {
                 B.Connect(0);
                 B.SetEnables(true, false);
                 // Connecting while open drops the first session, then connects with the enables
                 // stored from it, Reset 1 and CS 0.
                 B.Connect(1);
                 EXPECT_TRUE(B.Open());
                 // On an open box this adds only a drop, and the box stays closed afterwards.
                 B.Connect(7);
                 EXPECT_FALSE(B.Open());
               },
               {"connect 0 1 @0", "edge 1 0 @0", "drop @0", "connect 1 0 @0", "drop @0"}},
        TProbe{"ClosedBoxReachesNothing", nullptr, {},
               [](TSimBox& B) {
                 // The box was never connected.
                 B.SetEnables(true, false);
                 B.SetLines(false, false, false, true);
                 Send(B, {1, 2});
                 B.Disconnect();
               },
               {}},
        TProbe{"SlotsByTheCurrentCycleTime", nullptr, {},
               [](TSimBox& B) {
                 B.Connect(0);
                 B.Delay(100);
                 Send(B, {0x11});
                 // At the starting cycle time a slot is 608 long (100..708). With 2 it is 3200
                 // long (708..3908).
                 B.SetCycleTime(2);
                 Send(B, {0x22, 0x33});
                 // At 16 a slot is still 3200 long (7108..10308).
                 B.SetCycleTime(16);
                 Send(B, {0x44});
               },
               {"connect 0 1 @0", "byte 17 100..708", "byte 34 708..3908", "byte 51 3908..7108",
                "byte 68 7108..10308"}},
        // after the N-th byte neither bytes nor edges nor connects arrive
        TProbe{"UnpluggedTargetSeesNothingMore", nullptr, 2,
               [](TSimBox& B) {
                 B.Connect(0);
                 Send(B, {1});
                 // This edge comes after the first byte, at 608. With UnplugAfter 2 only byte 2 of
                 // the next Send arrives, and later edges, drops and connects do not.
                 B.SetEnables(true, true);
                 Send(B, {2, 3});
                 B.SetEnables(false, false);
                 B.Disconnect();
                 B.Connect(0);
                 Send(B, {4});
               },
               {"connect 0 1 @0", "byte 1 0..608", "edge 1 1 @608", "byte 2 608..1216"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace boxsim

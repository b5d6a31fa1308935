// Targets with no memory: echo (a test chip that shows the stream and its
// edges), loopback (MISO wired to MOSI) and none (an empty connector).
#include "ChipModel.h"

namespace boxsim {

namespace {

// Shifts out the byte it took in the slot before, 0xFF first after an edge.
class TEchoChip final : public TChipModel {
 public:
  void OnConnect(bool, bool, uint64_t) override { Previous_ = 0xFF; }
  void OnEdge(bool, bool, uint64_t) override { Previous_ = 0xFF; }
  uint8_t Exchange(uint8_t In, uint64_t, uint64_t) override {
    const uint8_t Out = Previous_;
    Previous_ = In;
    return Out;
  }
  void Load(const std::filesystem::path&) override {}
  void Save(const std::filesystem::path&) override {}

 private:
  uint8_t Previous_ = 0xFF;
};

// The box hands a wire target the byte as the connector carries it and skips
// the clock-edge effects, so what comes back is that byte.
class TLoopback final : public TChipModel {
 public:
  void OnConnect(bool, bool, uint64_t) override {}
  void OnEdge(bool, bool, uint64_t) override {}
  uint8_t Exchange(uint8_t In, uint64_t, uint64_t) override { return In; }
  void Load(const std::filesystem::path&) override {}
  void Save(const std::filesystem::path&) override {}
};

// MISO pulled up.
class TNoChip final : public TChipModel {
 public:
  void OnConnect(bool, bool, uint64_t) override {}
  void OnEdge(bool, bool, uint64_t) override {}
  uint8_t Exchange(uint8_t, uint64_t, uint64_t) override { return 0xFF; }
  void Load(const std::filesystem::path&) override {}
  void Save(const std::filesystem::path&) override {}
};

template <typename T>
std::unique_ptr<TChipModel> Create(const TChipFaults&) {
  return std::make_unique<T>();
}

const TChipRegistration EchoRegistration("echo", Create<TEchoChip>);
const TChipRegistration LoopbackRegistration("loopback", Create<TLoopback>);
const TChipRegistration NoneRegistration("none", Create<TNoChip>);

}  // namespace

}  // namespace boxsim

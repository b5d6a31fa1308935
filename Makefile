# Thin wrappers around CMake. Each target installs what is missing, builds and runs.
#   make run            Corvane on the simulated box
#   make test           build and run every test (SANITIZE=1: with ASan and UBSan)
#   make test-fontsets  the window tests once under each font set of testsupport/fontsets
#   make run-boxtest    Quorvel_Test on the simulated box (a loopback plug)
#   make run-feldrin    Feldrin on the simulated box (a 25LC040)
#   make bench          the benchmarks
#   make fuzz           short libFuzzer runs (FUZZ_SECONDS each)

JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 30
SANITIZE    ?= 0

ifeq ($(SANITIZE),1)
BUILD       ?= build-asan
CMAKE_FLAGS += -DQUORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD       ?= build
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif

CMAKE_FLAGS += -DQUORVEL_WERROR=ON

# A word for the shell, whatever the path holds (blanks, quotes, non-ASCII).
quote = '$(subst ','\'',$(1))'

# The build folder as an absolute path (a relative one is under this folder).
build_dir = $(if $(filter /%,$(BUILD)),$(BUILD),$(CURDIR)/$(BUILD))

# The run targets' defaults: a QUORVEL_SIM_* variable of the user's environment
# (or of make's command line) that is not empty takes their place, as it stands.
# A driver library in the user's LD_LIBRARY_PATH comes before the simulated one.
SIM_ENV = LD_LIBRARY_PATH=$(call quote,$(if $(value LD_LIBRARY_PATH),$(value LD_LIBRARY_PATH):)$(build_dir)/boxsim) \
  QUORVEL_SIM_STATE=$(call quote,$(or $(value QUORVEL_SIM_STATE),$(build_dir)/simstate))
# The chip a run target puts on the connector.
sim_chip = QUORVEL_SIM_CHIP=$(call quote,$(or $(value QUORVEL_SIM_CHIP),$(1)))

.PHONY: deps configure build test test-fontsets run run-boxtest run-feldrin bench fuzz clean

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(call quote,$(BUILD)) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(call quote,$(BUILD)) -j $(JOBS)

test: build
	cd $(call quote,$(BUILD)) && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-fontsets: build
	scripts/test-fontsets $(call quote,$(BUILD))

# Each run target builds only its program and the simulated box, not the tests.
# The program takes the shell's place, so that a signal make passes on (it
# forwards SIGTERM) reaches it rather than a shell that would leave it running.
run: configure
	cmake --build $(call quote,$(BUILD)) -j $(JOBS) --target Corvane Quorvel
	exec env $(SIM_ENV) $(call sim_chip,at89s8252) $(call quote,$(build_dir)/programmer/Corvane)

run-boxtest: configure
	cmake --build $(call quote,$(BUILD)) -j $(JOBS) --target Quorvel_Test Quorvel
	exec env $(SIM_ENV) $(call sim_chip,loopback) $(call quote,$(build_dir)/boxtest/Quorvel_Test)

run-feldrin: configure
	cmake --build $(call quote,$(BUILD)) -j $(JOBS) --target Feldrin Quorvel
	exec env $(SIM_ENV) $(call sim_chip,25lc040) $(call quote,$(build_dir)/eepromsample/Feldrin)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON -DQUORVEL_WERROR=ON
	cmake --build build-bench -j $(JOBS)
	cd build-bench && for b in $$(find . -name 'bench_*' -type f -executable | sort); do \
	  echo "== $$b"; QUORVEL_SIM_SPEED=0 LD_LIBRARY_PATH=$(call quote,$(CURDIR)/build-bench/boxsim) QT_QPA_PLATFORM=offscreen $$b || exit 1; done

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_FUZZ=ON -DQUORVEL_WERROR=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	cd build-fuzz && for f in $$(find . -name 'fuzz_*' -type f -executable | sort); do \
	  corpus=$$(cat "$$f.corpus" 2>/dev/null); work=$$(mktemp -d); \
	  echo "== $$f ($(FUZZ_SECONDS) s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 "$$work" $${corpus:+"$$corpus"} || exit 1; rm -rf "$$work"; done

clean:
	rm -rf build build-asan build-bench build-fuzz

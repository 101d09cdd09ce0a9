# Set-up and everyday targets. CMake with Ninja does the real work in build/.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Debian packages the build and the tests need, and those the benchmarks add.
PKGS_TEST  = cmake ninja-build g++ make libgtest-dev libgmock-dev zlib1g-dev libcrypt-dev faketime tmux ncurses-bin ncurses-base lrzsz unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3 spell iamerican iproute2 python3
PKGS_BENCH = $(PKGS_TEST) libbenchmark-dev libdb5.3-dev libsqlite3-dev libncurses-dev bwbasic yabasic brandy lua5.4 python3

.PHONY: all deps deps-bench configure build demo run test bench clean

all: build

deps:
	@sh cmake/install-deps.sh $(PKGS_TEST)

deps-bench:
	@sh cmake/install-deps.sh $(PKGS_BENCH)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DQRT_WERROR=ON $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build

# Starts the run-time at its prompt in the demo installation laid out by the build.
run: build
	cd $(BUILD)/demo && BBENV=./qrt.env exec ./qrt500

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: deps-bench
	cmake -S . -B $(BUILD) -G Ninja -DQRT_WERROR=ON -DQRT_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) --target run-bench

clean:
	rm -rf $(BUILD)

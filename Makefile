# Kesp: building, testing, installing and packaging.
#   make demo      builds kesp alone and runs it on a scratch copy of example/
#                  (make demo DEMO_DIR=folder keeps the node in that new folder)
#   make test      builds everything with warnings as errors and runs every test through
#                  CTest, then (when clang++ is there) a short run of every fuzz target
#   make install   a release build, stripped, installed below $(DESTDIR)$(PREFIX);
#                  KESP286=yes installs kesp286 as well
#   make deb       the Debian package kesp_<version>-1_<arch>.deb in build-release/
#   make deps      only the check of what `make test` needs
# Each target first checks its build tools (mk/deps.sh): run as root, the missing
# Debian packages are installed with apt-get; otherwise make prints the sudo apt-get
# line to run and stops.

JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
BUILD    ?= build
PREFIX   ?= /usr/local
DESTDIR  ?=
DEMO_DIR ?=
KESP286  ?= no
# The Maintainer field of the Debian package, as 'Name <mail>' (empty: CMake's default).
MAINTAINER ?=
# A folder of real nodelists for the real-data tests (they skip without one).
REALDATA ?=

# What each target needs, as WHAT=PACKAGE (a program on PATH or an absolute path, and
# the Debian package that provides it).
DEMO_NEEDS    = cmake=cmake g++=g++ python3=python3 /usr/include/archive.h=libarchive-dev
TEST_NEEDS    = $(DEMO_NEEDS) /usr/include/gtest/gtest.h=libgtest-dev
INSTALL_NEEDS = cmake=cmake g++=g++ /usr/include/archive.h=libarchive-dev
DEB_NEEDS     = $(INSTALL_NEEDS) dpkg-shlibdeps=dpkg-dev file=file
# Needs of tests that skip without them: installed when make runs as root, otherwise
# only named. Add the WHAT=PACKAGE words of further such tests here.
TEST_OPTIONAL_NEEDS = /usr/sbin/logrotate=logrotate strace=strace $(if $(filter yes YES 1 on ON,$(STACK)),$(STACK_NEEDS))
# The node-stack test (tests/stack) runs Debian's binkd and crashmail on 127.0.0.1. They
# are installed only when asked for, with STACK=yes (.ci/run asks): the binkd package
# sets up a mailer service of its own, which mk/deps.sh keeps from starting and switches off.
STACK ?= no
STACK_NEEDS = /usr/sbin/binkd=binkd crashmail=crashmail crashwrite=crashmail flock=util-linux

# make's own chatter stays out; cmake's progress lines and the compiler's warnings stay.
MAKEFLAGS += --no-print-directory

CONFIGURE = cmake -S . -B
RELEASE   = build-release
# The release build is optimised as the tested build is (-O2), only without -g.
RELEASE_FLAGS = -DCMAKE_BUILD_TYPE=Release '-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG' \
                -DKESP_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
                -DKESP_INSTALL_KESP286=$(if $(filter yes YES 1 on ON,$(KESP286)),ON,OFF) \
                $(if $(MAINTAINER),-DKESP_DEB_MAINTAINER='$(MAINTAINER)')
TEST_FLAGS = -DKESP_WERROR=ON $(if $(REALDATA),-DKESP_REALDATA_DIR=$(abspath $(REALDATA)))

.PHONY: all demo test deps fuzz-smoke asan-test install deb bench clean

all: deps
	@$(CONFIGURE) $(BUILD) $(TEST_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh mk/deps.sh $(TEST_NEEDS) -- $(TEST_OPTIONAL_NEEDS)

# The demo builds only kesp, in a folder of its own without the tests, so it needs
# neither GoogleTest nor the time of the test build.
demo:
	@sh mk/deps.sh $(DEMO_NEEDS)
	@$(CONFIGURE) build-demo -DKESP_TESTS=OFF >/dev/null
	@cmake --build build-demo -j $(JOBS) --target kesp
	@bash example/demo.sh build-demo/kesp $(DEMO_DIR)

test: all
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) fuzz-smoke

# The libFuzzer targets of fuzz/ (clang, ASan and UBSan), each run briefly over its
# seeds in fuzz/corpus/<name>/; skipped on a machine without clang++.
fuzz-smoke:
	@if command -v clang++ >/dev/null 2>&1; then \
	    $(CONFIGURE) build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKESP_FUZZ=ON -DKESP_TESTS=OFF >/dev/null && \
	    cmake --build build-fuzz -j $(JOBS) && \
	    bash fuzz/smoke.sh build-fuzz/fuzz; \
	else \
	    echo "fuzz-smoke: no clang++ here, the fuzz targets are not run"; \
	fi

# The same suites under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	@$(CONFIGURE) build-asan $(TEST_FLAGS) -DKESP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

install:
	@sh mk/deps.sh $(INSTALL_NEEDS)
	@$(CONFIGURE) $(RELEASE) $(RELEASE_FLAGS) >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)
	@DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --strip

deb:
	@sh mk/deps.sh $(DEB_NEEDS)
	@$(CONFIGURE) $(RELEASE) $(RELEASE_FLAGS) >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)
	@cd $(RELEASE) && cpack -G DEB

bench:
	@sh mk/deps.sh $(INSTALL_NEEDS) /usr/include/benchmark/benchmark.h=libbenchmark-dev
	@$(CONFIGURE) build-bench -DKESP_BENCH=ON -DKESP_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-bench -j $(JOBS)

clean:
	rm -rf $(BUILD) build-demo build-release build-asan build-bench build-fuzz

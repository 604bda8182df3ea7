# Kesp: building, testing, installing and packaging.
#   make demo      builds kesp alone and runs it on a scratch copy of example/
#                  (make demo DEMO_DIR=folder keeps the node in that new folder)
#   make test      builds everything with warnings as errors and runs every test through
#                  CTest, then (when clang++ is there) a short run of every fuzz target
#   make install   a release build, stripped, installed below $(DESTDIR)$(PREFIX);
#                  KESP286=yes installs kesp286 as well
#   make uninstall removes what make install put below $(DESTDIR)$(PREFIX)
#   make deb       the Debian package kesp_<version>-1_<arch>.deb in build-release/
#   make deps      only the check of what `make test` needs
#   make crash     the crash-state counts of one scenario of tests/crash/scenarios, as
#                  root (make crash SCENARIO=plain_rewrites SAMPLES=4096)
# Each target first checks its build tools (mk/deps.sh): run as root, the missing
# Debian packages are installed with apt-get; otherwise make prints the apt-get line
# to run as root (with sudo or su -c) and stops.

JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
BUILD    ?= build
PREFIX   ?= /usr/local
DESTDIR  ?=
DEMO_DIR ?=
KESP286  ?= no
# The Maintainer field of the Debian package, as 'Name <mail>' (empty: the project's
# address, CMake's KESP_DEB_MAINTAINER default).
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
TEST_OPTIONAL_NEEDS = /usr/sbin/logrotate=logrotate strace=strace $(CRASH_NEEDS) $(if $(filter yes YES 1 on ON,$(STACK)),$(STACK_NEEDS))
# The crash-state tests (tests/crash): the recorder is built against libfuse3, mounted
# with fuse3's fusermount3, the recorded disk made with e2fsprogs' mkfs.ext4.
CRASH_NEEDS = /usr/include/fuse3/fuse.h=libfuse3-dev fusermount3=fuse3 /usr/sbin/mkfs.ext4=e2fsprogs
# The node-stack tests (tests/stack) run Debian's binkd, crashmail and jamnntpd on 127.0.0.1. They
# are installed only when asked for, with STACK=yes (.ci/run asks): the binkd package
# sets up a mailer service of its own, which mk/deps.sh keeps from starting and switches off.
STACK ?= no
STACK_NEEDS = /usr/sbin/binkd=binkd crashmail=crashmail crashwrite=crashmail flock=util-linux /usr/sbin/jamnntpd=jamnntpd

# make's own chatter stays out; cmake's progress lines and the compiler's warnings stay.
MAKEFLAGS += --no-print-directory

CONFIGURE = cmake -S . -B
RELEASE   = build-release
# The release build is optimised as the tested build is (-O2), only without -g, and
# hardened as Debian builds its packages: fortified C library calls, a stack protector,
# and a read-only relocation table bound at start (full RELRO, BIND_NOW).
HARDENING = -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection
RELEASE_FLAGS = -DCMAKE_BUILD_TYPE=Release '-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG $(HARDENING)' \
                '-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now' \
                -DKESP_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
                -DKESP_INSTALL_KESP286=$(if $(filter yes YES 1 on ON,$(KESP286)),ON,OFF) \
                -DKESP_DEB_MAINTAINER='$(MAINTAINER)'
TEST_FLAGS = -DKESP_WERROR=ON $(if $(REALDATA),-DKESP_REALDATA_DIR=$(abspath $(REALDATA)))

.PHONY: all demo test deps crash fuzz-smoke asan-test install uninstall deb bench clean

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

# CTest marks a skipped test "Skipped" only; mk/skipped.py then names each with the
# reason it gave (a package to install, a folder to name).
CTEST = ctest --output-on-failure -j $(JOBS) --output-junit Testing/results.xml; \
        status=$$?; python3 $(CURDIR)/mk/skipped.py Testing/results.xml; exit $$status

test: all
	@cd $(BUILD) && $(CTEST)
	@$(MAKE) fuzz-smoke

# A larger sweep than the tests make: SAMPLES subsets drawn per stretch of writes
# between two flushes (the tests draw 256).
SCENARIO ?= example_node
SAMPLES  ?= 4096
crash: all
	@python3 tests/crash/crash_test.py --kesp $(BUILD)/kesp --tools $(BUILD)/tests/crash --source . \
	    --scenario $(SCENARIO) --samples $(SAMPLES)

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
	@cd build-asan && $(CTEST)

# make install and the Debian package both put kesp on PATH (/usr/local/bin before
# /usr/bin): keep one of them. install says so when it finds the package there.
install:
	@sh mk/deps.sh $(INSTALL_NEEDS)
	@$(CONFIGURE) $(RELEASE) $(RELEASE_FLAGS) >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)
	@DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --strip
	@if [ -z "$(DESTDIR)" ] && dpkg-query -W -f '$${Status}' kesp 2>/dev/null | grep -q ' installed$$'; then \
	    echo "Note: the Debian package kesp is installed as well (/usr/bin); keep one of the two:" \
	         "dpkg -r kesp, or make uninstall"; \
	fi

# Removes the files of this version's install below $(DESTDIR)$(PREFIX), and kesp286:
# the list is that of an install of the release build into a scratch folder, so give
# the PREFIX and DESTDIR of the install. Folders are left, but for Kesp's own doc folder.
uninstall:
	@sh mk/deps.sh $(INSTALL_NEEDS)
	@$(CONFIGURE) $(RELEASE) $(RELEASE_FLAGS) >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)
	@stage=$$(mktemp -d) && trap 'rm -rf "$$stage"' EXIT && \
	 DESTDIR="$$stage" cmake --install $(RELEASE) >/dev/null && \
	 target="$(DESTDIR)$(PREFIX)" && removed=0 && \
	 for file in $$(cd "$$stage$(PREFIX)" && find . ! -type d | sed 's|^\./||') bin/kesp286; do \
	     if [ -e "$$target/$$file" ] || [ -L "$$target/$$file" ]; then \
	         rm -f "$$target/$$file" && removed=$$((removed + 1)) || exit 1; \
	     fi; \
	 done && \
	 if [ -d "$$target/share/doc/kesp" ]; then \
	     find "$$target/share/doc/kesp" -depth -type d -exec rmdir {} + 2>/dev/null; \
	 fi; \
	 echo "make uninstall: $$removed files removed below $$target"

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

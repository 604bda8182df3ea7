# Kesp: the two commands a new machine needs.
#   make demo   builds kesp and runs it on a scratch copy of example/
#   make test   builds everything with warnings as errors and runs every test through CTest

JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build

.PHONY: all demo test asan-test bench clean

all:
	cmake -S . -B $(BUILD) -DKESP_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: all
	@bash example/demo.sh $(BUILD)/kesp

test:
	cmake -S . -B $(BUILD) -DKESP_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same suites under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test:
	cmake -S . -B build-asan -DKESP_WERROR=ON -DKESP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B build-bench -DKESP_BENCH=ON -DKESP_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-bench -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-bench build-fuzz

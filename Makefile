# Kesp: the two commands a new machine needs.
#   make demo   builds kesp and runs it on a scratch copy of example/
#   make test   builds everything with warnings as errors and runs every test through CTest,
#               then (when clang++ is there) a short run of every fuzz target over its seeds

JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build

.PHONY: all demo test fuzz-smoke asan-test bench clean

all:
	cmake -S . -B $(BUILD) -DKESP_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: all
	@bash example/demo.sh $(BUILD)/kesp

test:
	cmake -S . -B $(BUILD) -DKESP_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz-smoke

# The libFuzzer targets of fuzz/ (clang, ASan and UBSan), each run briefly over its
# seeds in fuzz/corpus/<name>/; skipped on a machine without clang++.
fuzz-smoke:
	@if command -v clang++ >/dev/null 2>&1; then \
	    cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKESP_FUZZ=ON -DKESP_TESTS=OFF >/dev/null && \
	    cmake --build build-fuzz -j $(JOBS) && \
	    bash fuzz/smoke.sh build-fuzz/fuzz; \
	else \
	    echo "fuzz-smoke: no clang++ here, the fuzz targets are not run"; \
	fi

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

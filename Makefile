# make run: install what the build needs, build, start the terminal on the built-in software modem.
# make test: install, build and run the whole suite under ASan+UBSan and under TSan.
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: run test deps build build-asan build-tsan clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

run: build
	./build/bin/kavel $(ARGS)

build-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVEL_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)

build-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVEL_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)

test: build-asan build-tsan
	cd build-asan && ctest --output-on-failure -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-asan build-tsan

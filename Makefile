# make run: install what the build needs, build the terminal, start it on the built-in software modem.
# make test: install, build and run the whole suite under ASan+UBSan, under TSan and in a
# Release build (the optimiser's warnings differ). Developers' and CI's builds treat
# warnings as errors.
# make install [PREFIX=/usr/local] [DESTDIR=...]: build the programs and install them.
# make deb: build kavel_VERSION_ARCH.deb here, for apt-get install ./kavel_*.deb.
JOBS ?= $(shell nproc)
ARGS ?=
PREFIX ?= /usr/local

.PHONY: run test deps build install deb build-asan build-tsan build-release clean

deps:
	./scripts/install-deps.sh

# The programs without the tests: what running and installing need.
build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVEL_TESTS=OFF
	cmake --build build -j $(JOBS)

# Only the terminal is built: it runs the software modem in its own process.
run: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVEL_TESTS=OFF
	cmake --build build -j $(JOBS) --target kavel
	./build/bin/kavel $(ARGS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# The package is built with Debian's hardening flags, as dpkg-buildpackage would build it.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: deps
	cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVEL_TESTS=OFF -DKAVEL_WERROR=ON \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build build-deb -j $(JOBS)
	rm -f build-deb/kavel_*.deb
	cd build-deb && cpack -G DEB
	cp build-deb/kavel_*.deb .

build-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVEL_SANITIZE=address,undefined -DKAVEL_WERROR=ON
	cmake --build build-asan -j $(JOBS)

build-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVEL_SANITIZE=thread -DKAVEL_WERROR=ON
	cmake --build build-tsan -j $(JOBS)

build-release: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVEL_WERROR=ON
	cmake --build build-release -j $(JOBS)

test: build-asan build-tsan build-release
	cd build-asan && ctest --output-on-failure -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	cd build-release && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-asan build-tsan build-release build-deb

# The two commands of the README:
#   make run   installs what is missing, builds, starts the product
#   make test  installs what is missing, builds, runs every test (plus a sanitizer build)
# Everything is idempotent: packages are installed only when missing.

SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
CMAKE_GENERATOR ?= Ninja

# Debian packages the project needs to build, test and run.
DEB_PACKAGES := build-essential cmake ninja-build pkg-config git \
	libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev \
	libgtest-dev libgmock-dev libbenchmark-dev \
	libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth \
	chromium fonts-droid-fallback clang-format sqlite3 wrk

# npm projects installed with `npm ci` (each has a committed package-lock.json).
NPM_PROJECTS := $(patsubst %/package-lock.json,%,$(wildcard frontend/package-lock.json tests/*/package-lock.json tests/*/*/package-lock.json bench/*/package-lock.json))

.PHONY: all deps deb-deps npm-deps frontend build build-asan test test-asan run format clean bench

all: build

deps: deb-deps npm-deps

deb-deps:
	@missing=$$(for p in $(DEB_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing="$$missing nodejs npm"; fi; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq $$missing; \
	fi

npm-deps:
	@for d in $(NPM_PROJECTS); do \
	  if [ ! -d $$d/node_modules ] || [ $$d/package-lock.json -nt $$d/node_modules/.package-lock.json ]; then \
	    echo "npm ci in $$d"; (cd $$d && npm ci --no-audit --no-fund --loglevel=error) || exit 1; \
	  fi; \
	done

frontend: npm-deps
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent build; fi

build: deps frontend
	cmake -S . -B $(BUILD_DIR) -G $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORIMO_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_DIR) -G $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DNORIMO_SANITIZE=ON \
	  -DNORIMO_BUILD_DESKTOP=OFF -DNORIMO_BUILD_BENCH=OFF -DNORIMO_WERROR=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)

test: build build-asan
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE e2e

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -x $(BUILD_DIR)/bin/norimo-app ]; then \
	  exec $(BUILD_DIR)/bin/norimo-app; \
	else \
	  port=$${NORIMO_WEB_PORT:-18765}; \
	  echo "norimo is starting: open http://127.0.0.1:$$port/ in your browser (Ctrl+C stops it)"; \
	  exec $(BUILD_DIR)/bin/norimo-web; \
	fi

bench: build
	@echo "See bench/README.md for the individual benchmarks."

format:
	find src apps tests bench -name '*.cpp' -o -name '*.h' -o -name '*.mm' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)

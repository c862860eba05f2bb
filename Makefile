# The commands of the README: `make run` and `make test`, and beside them `make lint` and
# `make sanitize`. Each installs what is missing first.
.PHONY: run test build ui deps bench fuzz lint sanitize clean

# The configure preset to build and test: CI builds the tree with warnings as errors
# (PRESET=ci). Each preset has a build folder of its own (scripts/build-dir names it).
PRESET ?= default
export PRESET

deps:
	@scripts/install-deps

build: ui
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

ui: deps
	@if [ -f ui/package.json ]; then cd ui && npm run --silent build; fi

run: build
	@scripts/run

test: build
	scripts/test

bench: build
	scripts/bench

fuzz: deps
	scripts/fuzz

lint: deps
	scripts/lint

sanitize: deps
	scripts/sanitize

clean:
	rm -rf build build-ci build-dev build-sanitize build-lint ui/dist

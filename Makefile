# The two commands of the README: `make run` and `make test`. Both install what is missing first.
.PHONY: run test build ui deps bench fuzz clean

# The configure preset of build/: CI builds the same tree with warnings as errors (PRESET=ci).
PRESET ?= default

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

clean:
	rm -rf build build-sanitize ui/dist

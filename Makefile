# The two commands of the README: `make run` and `make test`. Both set the machine up first.
SHELL := /bin/bash
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all setup build run test lint service fuzz bench soak package format format-check clean

all: build

setup:
	@./scripts/setup

build: setup
	@./scripts/build $(BUILD) $(CMAKE_FLAGS)

run: build
	@./scripts/run $(BUILD)

test: setup
	@./scripts/test

lint: setup
	@./scripts/lint

service: setup
	@source scripts/lib/node-env.sh && cd service && npm run --silent start

fuzz: setup
	@./scripts/fuzz

bench: build
	@./scripts/bench $(BUILD)

soak: build
	@./scripts/soak $(BUILD)

package: setup
	@./scripts/package

format:
	@./scripts/format

format-check:
	@./scripts/format --check

clean:
	rm -rf build build-*

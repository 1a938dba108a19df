# The two commands a newcomer needs: `make run` and `make test`.
# Each installs what is missing, configures and builds before it does its job.

BUILD_DIR := build
SANITIZE_DIR := build-sanitize
TSAN_DIR := build-tsan
CMAKE_FLAGS ?=
# CI builds fail on any compiler warning, so that none creeps in unseen.
ifdef CI
CMAKE_FLAGS += -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
endif
CTEST := ctest --output-on-failure --no-tests=error -j 2

.PHONY: all deps configure build sanitize-build tsan-build run test install package bench fuzz format lint clean windows check-windows test-windows

all: build

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset default $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

# The same code with AddressSanitizer and UndefinedBehaviorSanitizer, for a second test pass.
sanitize-build: deps
	@test -f $(SANITIZE_DIR)/build.ninja || cmake --preset sanitize $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR)

# ThreadSanitizer, for the tests that start threads: the tsan build preset builds only the
# test programs that hold them.
tsan-build: deps
	@test -f $(TSAN_DIR)/build.ninja || cmake --preset tsan $(CMAKE_FLAGS)
	cmake --build --preset tsan

run: build
	$(BUILD_DIR)/bin/quorvel2ris-gui

# The whole suite runs twice: as shipped, then under the sanitizers; the tests that start
# threads (label "threads") run a third time under ThreadSanitizer.
test: build sanitize-build tsan-build
	$(CTEST) --test-dir $(BUILD_DIR)
	$(CTEST) --test-dir $(SANITIZE_DIR)
	$(CTEST) --preset tsan

# The Windows build: the command line cross-built with mingw-w64 into build-windows/bin
# (quorvel2ris.exe and the libiconv-2.dll beside it), its tests run under Wine. Wine is readied
# first (a persistent server, a booted prefix), so that no Wine service is started by a test and
# holds CTest's pipe. check-windows runs the suites that pass under Wine and checks that the
# program captures every fixture and real page exactly as the Linux program does; test-windows
# runs every suite, the fetch's and the capture's included, of which some do not pass under Wine
# yet (README, "On Windows").
WINDOWS_DIR := build-windows
REALPAGES := $(wildcard ../shared/realpages/*.html)
# The tests whose Windows forms are not finished: two fetch cases that wait on a silent server
# (WinHTTP under Wine waits on), the cookie file's checks, the CSL-JSON form's rewrite, which
# Windows refuses over an open file, and what runs over them.
WINDOWS_UNFINISHED := ^(FetchAttempt\.(TellsReadTimeoutsFromConnectionFailuresFromOtherFailures|StopRequestEndsAWaitingFetchPromptly)|(CookieFilePath|ReadCookieFile|CookieFileWarning|RecordRewrite|CslJsonFormat|BibtexFormat|CaptureSessionTest|CaptureTest|CaptureArgs|CaptureOverAFaultyNetwork|CliTest)\.)

windows:
	@scripts/install-deps --windows
	@test -f $(WINDOWS_DIR)/build.ninja || cmake --preset windows $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_DIR)

check-windows: windows build
	scripts/wine-run $(WINDOWS_DIR) --boot
	$(CTEST) --test-dir $(WINDOWS_DIR) -E '$(WINDOWS_UNFINISHED)'
	scripts/compare-windows-records $(BUILD_DIR) $(WINDOWS_DIR) tests/testdata/*.html $(REALPAGES)

test-windows: windows build
	scripts/wine-run $(WINDOWS_DIR) --boot
	$(CTEST) --test-dir $(WINDOWS_DIR)
	scripts/compare-windows-records $(BUILD_DIR) $(WINDOWS_DIR) tests/testdata/*.html $(REALPAGES)

# The programs, desktop entry, icon, man page and documents under PREFIX (DESTDIR is honoured).
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# quorvel2ris_VERSION_ARCH.deb in the build folder, for `apt-get install ./FILE.deb`.
package: build
	cd $(BUILD_DIR) && cpack

# Benchmarks of the pieces, then whole-process times and memory.
bench: build
	@scripts/install-deps --bench
	$(BUILD_DIR)/bench/quorvel2ris-bench
	scripts/measure-performance $(BUILD_DIR)

# Each fuzz target runs FUZZ_SECONDS, its corpus growing in fuzz/corpus-TARGET from its seeds;
# an input that breaks it lands in fuzz/artifacts.
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := book_parse_fuzz ris_file_name_fuzz
seeds_book_parse_fuzz := tests/testdata fuzz/seeds/book_parse
seeds_ris_file_name_fuzz := fuzz/seeds/ris_file_name
options_book_parse_fuzz := -dict=fuzz/book_parse.dict

fuzz:
	@scripts/install-deps --fuzz
	@test -f $(FUZZ_DIR)/build.ninja || cmake --preset fuzz $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR)
	@mkdir -p fuzz/artifacts $(FUZZ_TARGETS:%=fuzz/corpus-%)
	$(foreach target,$(FUZZ_TARGETS),\
	  $(FUZZ_DIR)/bin/$(target) -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -timeout=10 \
	    -print_final_stats=1 -artifact_prefix=fuzz/artifacts/$(target)- $(options_$(target)) \
	    fuzz/corpus-$(target) $(seeds_$(target)) &&) true

# The house style (.clang-format) applied to every C++ source that git tracks.
format:
	@scripts/install-deps --format
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# clang-tidy (.clang-tidy) over every C++ source that git tracks; any finding fails it.
lint: configure
	@scripts/install-deps --lint
	scripts/lint $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR) $(WINDOWS_DIR)

#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test, runs the concurrency tests again under ThreadSanitizer, then builds the fuzz targets with
# clang and replays their seed corpora.
# Exits non-zero on any failure or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WERROR=ON
cmake --build build/asan -j "$jobs"
# A test program's CTest tests are its GoogleTest suites, named "<Suite>.*", each one run of the program.
# The fuzz targets' seed corpora are replayed here too (label "fuzz"), by the sanitizer build.
# At most two desktop tests (each with its own X server) at once, whatever -j is. Among them
# desktop.applets: every end-to-end case again on the desktop back end, compared with its headless run.
ctest --test-dir build/asan --output-on-failure -j "$jobs" --resource-spec-file "$PWD/tests/support/resources.json"
# Again with the VM's block pool off, so that a use after free is caught even where the pool would have
# handed the block out again: only the tests of programs that open a VM (label "vm", the list in
# cmake/Qv.cmake) and the applets; the pool's own tests and the slow collector-stress run left out.
QV_VM_NOPOOL=1 ctest --test-dir build/asan --output-on-failure -j "$jobs" -L '^(vm|applet)$' \
  -E '^(VmMemory|VmMemoryDeathTest)\.|^vm_test_stress$'

# ThreadSanitizer: only the concurrency tests (threads, signals, timers, the input queue, the headless
# event loop, the audio render thread, script-fed sound streams read by an audio thread, display adapters'
# input reports, a video's picture against its sound, a video's time read while its sound plays, display
# and video changes under a playing video's threads, seeks of a playing video, the kernels' row bands) and
# what they link.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON -DQV_WERROR=ON -DQV_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target os_thread_test kernel_test platform_headless_test events_async_test \
  audio_renderthread_test audio_sdl_test media_sound_test audio_engine_test display_adapterthreads_test \
  media_video_test media_avsync_test media_clipposition_test videolib_test platform_ffmpegvideo_test \
  graphics_kernels_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build/tsan --output-on-failure \
  -j "$jobs" --no-tests=error \
  -R '^(WorkerThread|PriorityThread|Signal|TimerService|TimerThread|EventQueue|HeadlessEvents|AsyncQueue|AudioRenderThread|SdlAudio|CustomStream|AudioEngineThreads|AudioEngineThreadsBuiltin|AdapterThreads|VideoThreads|VideoPauseSound|VideoSeekSound|VideoEndSeek|VideoPosition|VideoLibraryThreads|AVSync|FFmpegPlayback|FFmpegPausedSeek|ClipSeeks|RowSplit|SplitKernels)\.'

echo "all tests passed"

# Build helpers shared by every folder.

set(QV_WARNINGS -Wall -Wextra)
# GCC 12 at -O2 and above reports overlapping copies inside std::string's own concatenation that cannot
# happen (the optimiser loses the strings' sizes); later compilers no longer do. Unoptimised builds keep
# the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QV_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
if(QV_WERROR)
  list(APPEND QV_WARNINGS -Werror)
endif()
# The same compilers, optimising, also see std::string's inlined copies in the tests' path and name building
# write past the short-string buffer (they cannot), and a test hands a freed pointer to a lookup on purpose
# (it is compared, never read). Unoptimised builds keep these warnings.
set(QV_TEST_WARNINGS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QV_TEST_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-array-bounds>
       $<$<NOT:$<CONFIG:Debug>>:-Wno-stringop-overflow> $<$<NOT:$<CONFIG:Debug>>:-Wno-use-after-free>)
endif()

# Relative relocations packed (DT_RELR, binutils 2.38 and glibc 2.36 on): the loader reads a few kilobytes
# in place of 150 KB of relocation records at every start. An older toolchain links as before.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QV_HAVE_PACK_RELATIVE_RELOCS)
if(QV_HAVE_PACK_RELATIVE_RELOCS)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()

if(QV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QV_TSAN)
  if(QV_SANITIZE)
    message(FATAL_ERROR "QV_TSAN and QV_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(QV_FUZZ)
  # Every library is instrumented for coverage; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# qv_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Headers are included by their path from the repository root ("kernel/os/memory.h").
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# The test programs whose tests open a VM (through the player's start-up or by themselves). Their tests carry
# the label "vm" and run a second time in CI with the VM's block pool off; the tests of other programs never
# reach the pool, so running them twice would only cost time. A new program that opens a VM joins this list.
set(QV_VM_TEST_PROGRAMS
  vm_test vm_debug_report_test kernel_test applet_test declared_test startup_test string_test math_test
  system_test memblock_test streams_test doslib_test net_serial_test graphics_test gfxlib_test images_test
  brushdisplay_test display_test displaylib_test display_adapterthreads_test events_test media_soundlib_test
  audio_engine_test draw_vectorpath_test draw_text_test sprite_test draw_paths_test draw_shapes_test layers_test
  media_anim_test motion_test plugins_test videolib_test transitions_test
)

# Sets out to TRUE when one of the libraries in deps, or what they pass on to their users, adds compile
# definitions or options (SDL's and GTK's -D_REENTRANT, say): a test program that gets them cannot use the
# shared precompiled header, which was made without them.
function(qv_deps_change_flags deps out)
  set(pending ${deps})
  set(seen "")
  while(pending)
    list(POP_FRONT pending t)
    if(t MATCHES "^\\$<LINK_ONLY:" OR t MATCHES "^GTest::" OR NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(defs ${t} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(opts ${t} INTERFACE_COMPILE_OPTIONS)
    if(defs OR opts)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND pending ${libs})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Test sources per unity batch: larger batches share more of the work but leave fewer compiles to run side by
# side and recompile more after an edit.
set(QV_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch")

# qv_test(<target> SOURCES ... [DEPS ...] [TIMEOUT <seconds per case>] [NO_UNITY]): one GoogleTest executable,
# its tests registered with CTest. Its sources compile in batches, each batch as one file (CMake's unity
# build): a test file's own code is small beside the headers and templates every file of a program shares.
# NO_UNITY keeps one object per source for a program whose files cannot share a batch.
function(qv_test name)
  cmake_parse_arguments(ARG "NO_UNITY" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS} ${QV_TEST_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_TEST_UNITY_BATCH})
  endif()
  if(QV_TEST_PCH)
    qv_deps_change_flags("${ARG_DEPS}" own_flags)
    if(NOT own_flags)
      target_precompile_headers(${name} REUSE_FROM qv_test_pch)
    endif()
  endif()
  set(labels "")
  if(name IN_LIST QV_VM_TEST_PROGRAMS)
    set(labels vm)
  endif()
  # One CTest test per GoogleTest suite ("<Suite>.*"), listed from the program when ctest runs: a process per
  # case cost a program start and an exit-time leak check for each case, a large share of the run's CPU.
  # Every test but the desktop ones runs on the headless back end, whatever the machine's desktop.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(QV_SUITES_EXE [==[$<TARGET_FILE:${name}>]==])
set(QV_SUITES_TARGET ${name})
set(QV_SUITES_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(QV_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(QV_SUITES_TIMEOUT ${ARG_TIMEOUT})
set(QV_SUITES_LABELS [==[${labels}]==])
set(QV_SUITES_ENV QV_PLATFORM=headless)
set(QV_SUITES_INCLUDE [==[${include_file}]==])
include([==[${PROJECT_SOURCE_DIR}/tests/support/gtestsuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# qv_fuzzer(<target> SOURCE <file> [DEPS ...]): a libFuzzer target; its seeds live in fuzz/corpus/<target>.
# Without QV_FUZZ (the sanitizer build) the target gets a main that replays its seed corpus, as a CTest test.
function(qv_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  if(QV_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay/replaymain.cpp)
    add_test(NAME ${name}_corpus COMMAND ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 600 LABELS fuzz)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzbin)
  set_property(GLOBAL APPEND PROPERTY QV_FUZZERS ${name})
endfunction()

# qv_bench(<target> SOURCES ... [DEPS ...]): a Google Benchmark program (not run by CI).
function(qv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# qv_xserver_tests(<test>...): tests that start a virtual X server of their own. Each takes one slot of the
# "xservers" resource, which tests/support/resources.json (given to ctest by scripts/test.sh) makes two:
# however many jobs run, at most two X servers and the players they drive share the machine. Their
# deadlines are generous: a passing test ends as soon as what it waits for has happened.
function(qv_xserver_tests)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS "xservers:1" TIMEOUT 900)
endfunction()

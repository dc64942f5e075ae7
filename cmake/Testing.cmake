# mrz_add_gtest(<name> SOURCES <files...> [ALONE <files...>] [LIBS <targets...>]
#               [LABELS <labels...>] [SHARDS <n>])
#
# One GoogleTest program. Tests that exercise threads carry the label
# "threads" so the ThreadSanitizer run picks them up; the target
# "threaded_tests" builds just those programs (runtime dependencies come in
# through add_dependencies on each program).
#
# CTest runs a program as a whole, or in <n> shards of its cases for the
# programs whose cases take long, so that they spread over the cores. A
# sanitized process costs a third of a CPU-second just to start and stop,
# which with one process per case was most of the suite's time. Configure
# with MRZ_TEST_PER_CASE=ON to have every case registered as its own test
# instead (handy for `ctest -R <case>`).
# Without BUILD_TESTING no test program is declared and GoogleTest is not
# looked for.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

option(MRZ_TEST_PER_CASE "Register every GoogleTest case as its own CTest test" OFF)

# Test programs spend most of their build time in GoogleTest's and gmock's
# headers and in the code their macros expand to, very little of their run
# time in their own code (the code under test is in the libraries, built
# with the project's flags). MRZ_TEST_COMPILE_OPTIONS adds options for the
# test sources only (the CI's sanitizer builds pass -O0), and every test
# program reuses one precompiled header of the testing frameworks.
set(MRZ_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for test sources")
option(MRZ_TEST_PCH "Precompile the testing frameworks' headers once for all test programs" ON)
# Each test program that links the whole image library (LUMIVEX_LINK_SET)
# links its objects statically: some 400 objects, 26 to 50 MB with the
# sanitizers, 0.6 to 0.9 CPU-s per link, for some seventy programs. With
# MRZ_TEST_SHARED_LUMIVEX (the test command's sanitizer trees) most of them
# link one shared build of those same objects instead (lumivex_test_shared,
# see lumivex/CMakeLists.txt), linked once, and take 0.25 to 0.4. Their
# own code is then built with visible names too: a header's inline variable
# (the switch to the portable kernels, say) has one copy in the process
# only when the program's copy is visible to the shared build. So that no
# second copy of the library's code or state comes in otherwise, a program
# keeps the static link when it also loads the product library
# libLumivex.so (lumivex_test_loader: that library's calls of its own
# exports would reach the shared build's copies), or when another library
# it links uses a part of the image library (its archives would add
# objects of their own, and its hidden names their own copies).
option(MRZ_TEST_SHARED_LUMIVEX "Link the test programs against one shared build of the image library" OFF)
if(MRZ_TEST_PCH AND BUILD_TESTING)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/mrz_gtest_pch.cpp
       CONTENT "// Carries the test programs' shared precompiled header.\n")
  set(pch_targets mrz_gtest_pch)
  if(MRZ_TEST_SHARED_LUMIVEX)
    # The same header for the programs built with visible names.
    list(APPEND pch_targets mrz_gtest_pch_visible)
  endif()
  foreach(pch IN LISTS pch_targets)
    add_library(${pch} OBJECT ${CMAKE_BINARY_DIR}/mrz_gtest_pch.cpp)
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gmock)
    # Built as the test programs are (position-independent executable code),
    # or the compiler refuses the header for them.
    set_target_properties(${pch} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${pch} PRIVATE -fPIE ${MRZ_TEST_COMPILE_OPTIONS} ${MRZ_NO_COVERAGE})
    # With the standard headers the test sources include most (random pages,
    # threads, files): each unity source parsed them again.
    target_precompile_headers(${pch} PRIVATE
      <gmock/gmock.h> <gtest/gtest.h>
      <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
      <filesystem> <fstream> <functional> <map> <memory> <mutex> <numeric> <optional> <random> <set> <span>
      <sstream> <string> <thread> <utility> <vector>)
  endforeach()
  if(MRZ_TEST_SHARED_LUMIVEX)
    set_target_properties(mrz_gtest_pch_visible PROPERTIES
                          C_VISIBILITY_PRESET default CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  endif()
endif()

# Every test program links one listener (cmake/skipped_cases.cpp): a case
# that skips prints why even under --gtest_brief=1, and is listed in the
# file MRZ_SKIPPED_CASES names, which the test command prints at its end.
if(BUILD_TESTING)
  add_library(mrz_gtest_skips OBJECT ${CMAKE_CURRENT_LIST_DIR}/skipped_cases.cpp)
  target_link_libraries(mrz_gtest_skips PRIVATE GTest::gtest)
  target_compile_options(mrz_gtest_skips PRIVATE ${MRZ_TEST_COMPILE_OPTIONS} ${MRZ_NO_COVERAGE})
endif()

# Under AddressSanitizer or ThreadSanitizer every test program also asks for
# huge pages for its large blocks (cmake/sanitizer_huge_pages.cpp): those
# allocators map each one afresh, and its page faults were a large part of
# the image tests' CPU time.
set(MRZ_TEST_HUGE_PAGES "")
if(BUILD_TESTING AND MRZ_SANITIZE MATCHES "address|thread")
  add_library(mrz_gtest_huge_pages OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_huge_pages.cpp)
  target_compile_options(mrz_gtest_huge_pages PRIVATE ${MRZ_NO_COVERAGE})
  set(MRZ_TEST_HUGE_PAGES mrz_gtest_huge_pages)
endif()

# A test program's sources compile as a few unity sources, up to
# MRZ_TEST_UNITY_BATCH of them in one: GoogleTest's and gmock's templates and
# the code their macros expand to are then instantiated and compiled once per
# batch instead of once per file. The sources named ALONE (of SOURCES)
# compile on their own: their file-local names clash with another file's.
# The cases then run in another order than the files are listed in: a case
# must not lean on what another left behind in the process.
# MRZ_TEST_UNITY=OFF compiles every file on its own, which also shows a file
# that leans on another's includes.
option(MRZ_TEST_UNITY "Compile the sources of a test program in batches (unity build)" ON)
set(MRZ_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch")

# mrz_uses_lumivex(<result> <libraries...>): whether lumivex_test_loader or
# a part of the image library (LUMIVEX_PARTS) is among the libraries or
# what they link.
function(mrz_uses_lumivex result)
  set(seen "")
  set(todo ${ARGN})
  set(uses FALSE)
  while(todo)
    list(POP_FRONT todo lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib STREQUAL "lumivex_test_loader" OR lib IN_LIST LUMIVEX_PARTS)
      set(uses TRUE)
      break()
    endif()
    if(lib IN_LIST seen OR NOT TARGET "${lib}")
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(interface ${lib} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND todo ${interface})
    endif()
  endwhile()
  set(${result} ${uses} PARENT_SCOPE)
endfunction()

function(mrz_add_gtest name)
  cmake_parse_arguments(T "" "SHARDS" "SOURCES;ALONE;LIBS;LABELS" ${ARGN})
  set(pch mrz_gtest_pch)
  if(MRZ_TEST_SHARED_LUMIVEX AND LUMIVEX_LINK_SET)
    set(whole TRUE)
    foreach(lib IN LISTS LUMIVEX_LINK_SET)
      if(NOT lib IN_LIST T_LIBS)
        set(whole FALSE)
      endif()
    endforeach()
    set(others ${T_LIBS})
    list(REMOVE_ITEM others ${LUMIVEX_LINK_SET})
    mrz_uses_lumivex(uses ${others})
    if(whole AND NOT uses)
      # In the place of the first of them, which keeps the order of the
      # include folders.
      list(GET LUMIVEX_LINK_SET 0 head)
      list(FIND T_LIBS ${head} first)
      list(INSERT T_LIBS ${first} lumivex_test_shared)
      list(REMOVE_ITEM T_LIBS ${LUMIVEX_LINK_SET})
      set_property(GLOBAL APPEND PROPERTY MRZ_SHARED_LUMIVEX_TESTS ${name})
      set(pch mrz_gtest_pch_visible)
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(MRZ_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MRZ_TEST_UNITY_BATCH})
    foreach(src IN LISTS T_ALONE)
      if(NOT src IN_LIST T_SOURCES)
        message(FATAL_ERROR "${name}: ${src} is named ALONE but is not one of its SOURCES")
      endif()
      set_source_files_properties(${src} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} mrz_gtest_skips ${MRZ_TEST_HUGE_PAGES} GTest::gtest GTest::gmock GTest::gtest_main
                                        Threads::Threads)
  target_compile_options(${name} PRIVATE ${MRZ_TEST_COMPILE_OPTIONS} ${MRZ_NO_COVERAGE})
  if(pch STREQUAL "mrz_gtest_pch_visible")
    set_target_properties(${name} PROPERTIES
                          C_VISIBILITY_PRESET default CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  endif()
  if(MRZ_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM ${pch})
  endif()
  # C sources (layout checks of the public records) take no C++ header, and
  # compile on their own.
  foreach(src IN LISTS T_SOURCES)
    if(src MATCHES "\\.c$")
      set_source_files_properties(${src} TARGET_DIRECTORY ${name} PROPERTIES
                                  SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY MRZ_THREADED_TESTS ${name})
  endif()
  if(MRZ_TEST_PER_CASE)
    mrz_register_cases(${name} "${T_LABELS}")
  else()
    mrz_register_shards(${name} "${T_LABELS}" "${T_SHARDS}")
  endif()
endfunction()

# Every case its own CTest test, found by running the program at test time.
function(mrz_register_cases name labels)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
  if(labels)
    # Discovery passes a property list on flattened, so of several labels
    # only the first would stick (and a "jpeg threads" program would miss
    # the ThreadSanitizer run). Label the discovered tests afterwards, from
    # the list discovery leaves in <name>_TESTS (unset when not built).
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()

# Seconds the longest programs took in the AddressSanitizer tree (the whole
# suite two at a time on the shared machine while other builds kept it
# busy, December 2026, scaled to the figures of an earlier run, which the
# scanimage cases' costs share), each shard its share.
# ctest starts the costliest tests first, but a clean clone has no timings
# of earlier runs: without these it would start them in the order they were
# declared, and on two cores a long program started last would run alone at
# the end. The scanimage cases and the reference checks carry their own
# costs where they are declared; programs named nowhere take a few seconds
# or less.
set(MRZ_TEST_COSTS
  lumivex_carrier_turned_sheet_test:52 lumivex_cropdeskew_page_test:46 zvlld_job_emulator_tests:45
  lumivex_multidoc_test:42 lumivex_cropdeskew_test:37 lumivex_zone_reader_library_test:50
  lumivex_recognition_library_test:31 lumivex_blankpage_test:23 zvlld_job_jpeg_emulator_tests:23
  lumivex_multidoc_library_test:17 lumivex_orientation_face_pages_test:17 backend_option_tests:17
  zvlld_io_emulator_tests:16 lvjpeg_codec_tests:15 lumivex_cropdeskew_entries_settings_test:14 lvjpeg_crop_tests:13
  lumivex_merge_refer_front_test:13 bench_pages_test:12 lumivex_repair_geometry_test:10 zvlld_usb_tests:11
  backend_older_tests:11 lvjpeg_exports_tests:10 lumivex_formlines_drawn_forms_test:9
  lumivex_orientation_script_pages_test:9 lumivex_recognition_test:9 lumivex_carrier_library_test:9
  lumivex_carrier_turned_document_test:9 backend_reader_tests:9 lumivex_colour_dark_backing_dropout_test:8
  lumivex_cropdeskew_switch_background_test:8 lumivex_carrier_test:8 lumivex_form_paper_test:8
  backend_open_close_tests:8 lvjpeg_module_tests:7 lumivex_colour_background_marks_test:7
  lumivex_cropdeskew_flatbed_test:7 lumivex_formlines_shapes_on_rules_test:7 lumivex_merge_turn_library_test:7
  lumivex_library_test:7 zvlld_support_tests:7 lumivex_blankpage_old_path_test:6 lumivex_multidoc_region_test:6
  lumivex_formlines_export_test:6 lumivex_punch_holes_pages_test:6 zvlld_job_thread_tests:6 zvlld_job_usb_tests:6
  lumivex_colour_letter_dropout_test:5)

# The whole program as one test, or as <shards> tests that GoogleTest's own
# sharding gives every n-th case. The time limit covers a whole program on a
# loaded two-core machine.
function(mrz_register_shards name labels shards)
  if(NOT shards)
    set(shards 1)
  endif()
  set(cost 0)
  foreach(entry IN LISTS MRZ_TEST_COSTS)
    if(entry MATCHES "^${name}:([0-9]+)$")
      math(EXPR cost "${CMAKE_MATCH_1} / ${shards}")
    endif()
  endforeach()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    set(test ${name})
    if(shards GREATER 1)
      set(test ${name}/${i})
    endif()
    add_test(NAME ${test} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES TIMEOUT 1200 COST ${cost}
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    if(labels)
      set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endfunction()

# Called once at the end of the top-level CMakeLists.txt.
function(mrz_add_threaded_tests_target)
  get_property(programs GLOBAL PROPERTY MRZ_THREADED_TESTS)
  add_custom_target(threaded_tests DEPENDS ${programs})
endfunction()

# Called once at the end of the top-level CMakeLists.txt: a library named
# in LIBS may have been declared after the program, and only now shows
# whether it loads the product library.
function(mrz_check_shared_lumivex_tests)
  get_property(programs GLOBAL PROPERTY MRZ_SHARED_LUMIVEX_TESTS)
  foreach(program IN LISTS programs)
    get_target_property(libs ${program} LINK_LIBRARIES)
    list(REMOVE_ITEM libs lumivex_test_shared)
    mrz_uses_lumivex(uses ${libs})
    if(uses)
      message(FATAL_ERROR "${program} links the shared test build of the image library, and also "
                          "libLumivex.so or a part of the library: declare what it links before it")
    endif()
  endforeach()
endfunction()

# Called once at the end of the top-level CMakeLists.txt, after every folder.
# Libraries whose sources all live in a tests/ folder (synthetic pages, fake
# drivers, corpora) serve test programs only: no fuzz target runs them, so
# they carry no coverage instrumentation, and in the sanitizer builds they
# are optimised, as they make the large pages many tests start from.
# Their C++ sources, a file or two per library, would each parse the
# standard headers again: those that take no options of their own share
# one precompiled header of them instead.
function(mrz_tune_test_support_libraries)
  set(support_options ${MRZ_NO_COVERAGE})
  if(MRZ_SANITIZE)
    list(APPEND support_options -O2)
  endif()
  set(shared_pch FALSE)
  if(MRZ_STD_PCH AND BUILD_TESTING)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/mrz_test_support_pch.cpp
         CONTENT "// Carries the test support libraries' shared precompiled header.\n")
    add_library(mrz_test_support_pch OBJECT ${CMAKE_BINARY_DIR}/mrz_test_support_pch.cpp)
    get_target_property(pch_options mrz_test_support_pch COMPILE_OPTIONS)
    target_compile_options(mrz_test_support_pch PRIVATE ${support_options})
    mrz_precompile_std_headers(mrz_test_support_pch)
    set(shared_pch TRUE)
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC|SHARED|MODULE)_LIBRARY$")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      set(test_support TRUE)
      set(cxx FALSE)
      foreach(src IN LISTS sources)
        get_filename_component(src ${src} ABSOLUTE BASE_DIR ${source_dir})
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${src} generated)
        if(generated OR NOT rel MATCHES "(^|/)tests/")
          set(test_support FALSE)
        endif()
        if(src MATCHES "\\.cpp$")
          set(cxx TRUE)
        endif()
      endforeach()
      if(test_support)
        # A precompiled header is only taken with the very options it was
        # made with: a library with options of its own keeps parsing.
        get_target_property(own_options ${target} COMPILE_OPTIONS)
        target_compile_options(${target} PRIVATE ${support_options})
        if(shared_pch AND cxx AND "${own_options}" STREQUAL "${pch_options}")
          target_precompile_headers(${target} REUSE_FROM mrz_test_support_pch)
        endif()
        list(APPEND tuned ${target})
      endif()
    endforeach()
  endwhile()
  message(STATUS "Test support libraries: ${tuned}")
endfunction()

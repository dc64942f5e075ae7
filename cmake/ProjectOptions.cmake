# Warnings and sanitizers shared by every target of the project.

option(MRZ_WERROR "Treat warnings as errors" OFF)
set(MRZ_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, 'address,undefined' or 'thread'")

add_compile_options(-Wall -Wextra)
if(MRZ_WERROR)
  add_compile_options(-Werror)
endif()

# Shared libraries link with every symbol resolved (MRZ_NO_UNDEFINED), except
# in clang's ThreadSanitizer builds (below).
set(MRZ_NO_UNDEFINED -Wl,--no-undefined)
if(MRZ_SANITIZE)
  add_compile_options(-fsanitize=${MRZ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${MRZ_SANITIZE})
  if(MRZ_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND MRZ_SANITIZE MATCHES "thread")
    # clang 14's shared ThreadSanitizer runtime crashes at start-up. The
    # programs take the static one, which also serves the shared libraries
    # they load: those leave the runtime's symbols to the program, so they
    # cannot link with every symbol resolved (the other builds check that).
    set(MRZ_NO_UNDEFINED "")
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # gcc links programs and shared libraries alike against the shared
    # sanitizer runtime; clang links it statically into programs only, so a
    # shared library linked with -z defs finds none. Take the shared runtime
    # everywhere, found at run time in clang's own folder.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE MRZ_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan)
    if(MRZ_SANITIZER_RUNTIME_DIR)
      add_link_options(-Wl,-rpath,${MRZ_SANITIZER_RUNTIME_DIR})
    endif()
  endif()
endif()

# Fuzzing build (clang): the product's objects carry libFuzzer's coverage
# instrumentation; the targets themselves live in fuzz/. Code that no fuzz
# target runs (test programs, the emulator, the benchmarks, the Qt tool)
# compiles with MRZ_NO_COVERAGE instead: the instrumentation of its large
# unoptimised functions would cost a third of the tree's compile time and
# slow every test for nothing.
# The comparison tracing (trace-cmp) lets the fuzzer solve magic values;
# it also costs a quarter of the test suite's CPU time when the test run
# shares the tree, so the test script leaves it out of its short fuzzing.
option(MRZ_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(MRZ_FUZZ_TRACE_CMP "With MRZ_FUZZ: trace comparisons for the fuzzer" ON)
set(MRZ_NO_COVERAGE "")
if(MRZ_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
  if(NOT MRZ_FUZZ_TRACE_CMP)
    add_compile_options(-fno-sanitize-coverage=trace-cmp)
  endif()
  set(MRZ_NO_COVERAGE -fno-sanitize=fuzzer-no-link)
endif()

# Shared libraries export only what a version script or an explicit
# visibility attribute names.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# mrz_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
#
# One GoogleTest program, registered test by test with CTest. Tests that
# exercise threads carry the label "threads" so the ThreadSanitizer run
# picks them up; the target "threaded_tests" builds just those programs
# (runtime dependencies come in through add_dependencies on each program).
find_package(GTest REQUIRED)
include(GoogleTest)

function(mrz_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY MRZ_THREADED_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# Called once at the end of the top-level CMakeLists.txt.
function(mrz_add_threaded_tests_target)
  get_property(programs GLOBAL PROPERTY MRZ_THREADED_TESTS)
  add_custom_target(threaded_tests DEPENDS ${programs})
endfunction()

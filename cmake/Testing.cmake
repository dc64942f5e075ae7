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
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY MRZ_THREADED_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
  if(T_LABELS)
    # Discovery passes a property list on flattened, so of several labels
    # only the first would stick (and a "jpeg threads" program would miss
    # the ThreadSanitizer run). Label the discovered tests afterwards, from
    # the list discovery leaves in <name>_TESTS (unset when not built).
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()

# Called once at the end of the top-level CMakeLists.txt.
function(mrz_add_threaded_tests_target)
  get_property(programs GLOBAL PROPERTY MRZ_THREADED_TESTS)
  add_custom_target(threaded_tests DEPENDS ${programs})
endfunction()

# The layer checks of the libraries built in layers (the driver, the image
# library). Each library keeps one table of its layers, each row a layer
# and every layer below it that it may use; both checks read that table.
#
# mrz_check_layer_includes(<name> LIBRARY <text> ROOT <folder> LAYERS <rows...>
#                          [PLACES <rows...>] [SEAMS <rows...>] SEARCH <folders...>
#                          OUTSIDE <folders...> GUARDS <targets...>)
#   Runs CheckLayers.cmake over the library's sources whenever one changes,
#   before any of GUARDS compiles: an include that goes up, or into a
#   folder the table does not know, stops the build. Rows are
#   space-separated ("io support"); folders are relative to the source tree
#   (see CheckLayers.cmake for PLACES, SEAMS, SEARCH and OUTSIDE).
#
# mrz_layer_include_test(<test> <name> <file>=<header> <expected message>)
#   A test that plants one include in the check of <name> and passes when
#   the check refuses it with the expected message.
#
# mrz_layer_link_check(<target> <libraries...>)
#   A shared library of exactly these libraries' objects that links with no
#   undefined symbol: made for a layer and the layers below it, it fails to
#   link when the layer calls into one above.
set(MRZ_CHECK_LAYERS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)

# "a b c" rows to the script's "a,b,c:..." form.
function(_mrz_layer_rows out)
  set(table "")
  foreach(row IN LISTS ARGN)
    string(STRIP "${row}" row)
    string(REGEX REPLACE "[ \t\n]+" "," row "${row}")
    list(APPEND table "${row}")
  endforeach()
  list(JOIN table ":" table)
  set(${out} "${table}" PARENT_SCOPE)
endfunction()

function(mrz_check_layer_includes name)
  cmake_parse_arguments(L "" "LIBRARY;ROOT" "LAYERS;PLACES;SEAMS;SEARCH;OUTSIDE;GUARDS" ${ARGN})
  _mrz_layer_rows(table ${L_LAYERS})
  _mrz_layer_rows(places ${L_PLACES})
  _mrz_layer_rows(seams ${L_SEAMS})
  list(JOIN L_SEARCH "," search)
  list(JOIN L_OUTSIDE "," outside)
  set(args -DNAME=${L_LIBRARY} -DPROJECT=${PROJECT_SOURCE_DIR} -DROOT=${L_ROOT} -DTABLE=${table}
           -DPLACES=${places} -DSEAMS=${seams} -DSEARCH=${search} -DOUTSIDE=${outside})
  set_property(GLOBAL PROPERTY MRZ_LAYER_CHECK_${name} "${args}")

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${L_ROOT}/*.h
       ${PROJECT_SOURCE_DIR}/${L_ROOT}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} ${args} -DSTAMP=${stamp} -P ${MRZ_CHECK_LAYERS_SCRIPT}
    DEPENDS ${sources} ${MRZ_CHECK_LAYERS_SCRIPT}
    COMMENT "Checking the ${L_LIBRARY}'s layer includes"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${stamp})
  foreach(target IN LISTS L_GUARDS)
    add_dependencies(${target} ${name})
  endforeach()
endfunction()

function(mrz_layer_include_test test name edge expected)
  if(NOT BUILD_TESTING)
    return()
  endif()
  get_property(args GLOBAL PROPERTY MRZ_LAYER_CHECK_${name})
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} ${args} -DEXTRA=${edge} -P ${MRZ_CHECK_LAYERS_SCRIPT})
  set_tests_properties(${test} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")
endfunction()

# A check library needs a source of its own; one empty object serves them all.
set(MRZ_LAYER_LINK_STUB ${CMAKE_BINARY_DIR}/layer_link_check.cpp)
file(CONFIGURE OUTPUT ${MRZ_LAYER_LINK_STUB} CONTENT "// the objects of the linked layers only\n")
add_library(mrz_layer_link_stub OBJECT EXCLUDE_FROM_ALL ${MRZ_LAYER_LINK_STUB})

function(mrz_layer_link_check target)
  add_library(${target} SHARED $<TARGET_OBJECTS:mrz_layer_link_stub>)
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  foreach(library IN LISTS ARGN)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      # Every object, not only those another object asks for.
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
    endif()
    target_link_libraries(${target} PRIVATE ${library})
  endforeach()
  # Only the link's verdict counts: the library itself is never loaded, so
  # it keeps no symbols or debug lines.
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--strip-all)
  if(NOT MRZ_NO_UNDEFINED)
    # Where the libraries leave the sanitizer runtime's symbols to the
    # program, every check would stop on those: the other builds check.
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# mrz_layer_link_test(<test> <layer libraries...> CALLER <source> SYMBOL <name>)
#   A test that links a layer's check library with one more object, a
#   caller that calls into a layer above, and passes when the link refuses
#   the call to <name>. The library is built only by the test.
function(mrz_layer_link_test test)
  cmake_parse_arguments(T "" "CALLER;SYMBOL" "" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_library(${test}_caller OBJECT EXCLUDE_FROM_ALL ${T_CALLER})
  target_link_libraries(${test}_caller PRIVATE ${T_UNPARSED_ARGUMENTS})
  mrz_layer_link_check(${test}_link ${test}_caller ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${test}_link PROPERTIES EXCLUDE_FROM_ALL ON)
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${test}_link)
  set_tests_properties(${test} PROPERTIES PASS_REGULAR_EXPRESSION
                       "undefined (symbol: |reference to .)${T_SYMBOL}")
endfunction()

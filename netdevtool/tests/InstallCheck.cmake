# Installs the netdevtool component into a fresh prefix and checks that the
# files land where the program's path rules look for them: the licence in
# "<program folder>/../data", the font beside the program, and a link to
# the program in <prefix>/bin.
#
# cmake -DBUILD_DIR=<build tree> -DPREFIX=<scratch folder> -DTOOL_DIR=<dir>
#       -DFONT=<font or empty> -P InstallCheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" --component netdevtool
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()

set(link "${PREFIX}/bin/netdevtool")
if(NOT IS_SYMLINK "${link}")
  message(FATAL_ERROR "${link} is not a link")
endif()
file(REAL_PATH "${link}" program)
file(REAL_PATH "${PREFIX}/${TOOL_DIR}/bin/netdevtool" expected)
if(NOT program STREQUAL expected)
  message(FATAL_ERROR "${link} leads to ${program}, not ${expected}")
endif()
if(NOT EXISTS "${program}" OR IS_DIRECTORY "${program}")
  message(FATAL_ERROR "no program at ${program}")
endif()

get_filename_component(folder "${program}" DIRECTORY)
if(NOT EXISTS "${folder}/../data/LICENCE.txt")
  message(FATAL_ERROR "no licence at ${folder}/../data/LICENCE.txt")
endif()
file(READ "${folder}/../data/LICENCE.txt" licence)
if(NOT licence MATCHES "Qt 5")
  message(FATAL_ERROR "the installed licence text does not name Qt")
endif()
if(FONT AND NOT EXISTS "${folder}/wqy-zenhei.ttf")
  message(FATAL_ERROR "no font at ${folder}/wqy-zenhei.ttf")
endif()
message(STATUS "netdevtool installed in ${folder}")

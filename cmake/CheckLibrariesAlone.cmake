# CheckLibrariesAlone.cmake - the libraries configure without any test
# dependency.
#
# Run as a script: cmake -DSOURCE=<source tree> -DBUILD=<scratch folder>
# -DCC=<C compiler> -DCXX=<C++ compiler>
# -P CheckLibrariesAlone.cmake
# Configures the source tree with the tests, netdevtool and the emulator's
# USB part left out and with Qt and GoogleTest hidden from find_package;
# fails when that configure fails, when umockdev is still looked for, or
# when the driver builds, libLumivex or the SANE backend are missing from
# the build or a test framework is in it.

foreach(var SOURCE BUILD CC CXX)
    if(NOT ${var})
        message(FATAL_ERROR "CheckLibrariesAlone: ${var} not given")
    endif()
endforeach()

file(REMOVE_RECURSE ${BUILD})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja -DCMAKE_C_COMPILER=${CC}
            -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_TESTING=OFF -DMRZ_BUILD_NETDEVTOOL=OFF -DMRZ_EMULATOR_USB=OFF
            -DCMAKE_DISABLE_FIND_PACKAGE_Qt5=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the libraries alone do not configure:\n${output}")
endif()

file(READ ${BUILD}/CMakeCache.txt cache)
if(cache MATCHES "UMOCKDEV")
    message(FATAL_ERROR "the libraries alone still look for umockdev")
endif()
file(READ ${BUILD}/build.ninja rules)
foreach(product libLumivex.so libsane-merrow_rz_series.so libzvlld.so libWren_x64.so)
    string(FIND "${rules}" "${product}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the libraries alone do not build ${product}")
    endif()
endforeach()
if(rules MATCHES "gtest|gmock|Qt5")
    message(FATAL_ERROR "the libraries alone still build against a test framework or Qt")
endif()
file(REMOVE_RECURSE ${BUILD})
message(STATUS "the libraries configure alone")

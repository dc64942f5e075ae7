# CheckInstall.cmake - the README's install lines, on a built tree.
#
# Run as a script: cmake -DBUILD=<built tree> -DPREFIX=<scratch folder>
# -P CheckInstall.cmake
# Installs the component "backend" (the SANE backend, the driver builds,
# libLumivex and the configuration files: what the main command builds)
# and then the component "netdevtool" below PREFIX (as DESTDIR: the tree's
# configuration folder is absolute), and fails when either
# install fails, when a file each must bring is missing, or when the
# backend's install brings the network device tool (it would then need a
# program the main command does not build).

foreach(var BUILD PREFIX)
    if(NOT ${var})
        message(FATAL_ERROR "CheckInstall: ${var} not given")
    endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
function(install_component component destdir)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${destdir}
                            ${CMAKE_COMMAND} --install ${BUILD} --component ${component}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the install of ${component} failed:\n${output}")
    endif()
endfunction()
# expect(<folder> <present|absent> <regex>...): a file installed below
# folder whose path ends as the regex says.
function(expect folder how)
    file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
    foreach(regex IN LISTS ARGN)
        set(found ${installed})
        list(FILTER found INCLUDE REGEX "(^|/)${regex}$")
        if(how STREQUAL "present" AND NOT found)
            message(FATAL_ERROR "${folder}: nothing installed as .../${regex}")
        elseif(how STREQUAL "absent" AND found)
            message(FATAL_ERROR "${folder}: ${found} installed with the backend")
        endif()
    endforeach()
endfunction()

install_component(backend ${PREFIX}/backend)
expect(${PREFIX}/backend present sane/libsane-merrow_rz_series[.]so[.]1 merrow_rz_series/zvlld_x64[.]so[.]1[.]0
       merrow_rz_series/Wren3_x64[.]so[.]1[.]0 merrow_rz_series/libLumivex[.]so_x64_1[.]0_merrow_rz_series
       merrow_rz_series/MRDAllDatabase sane[.]d/DeviceList_merrow_rz_series[.]conf
       sane[.]d/dll[.]d/merrow_rz_series)
expect(${PREFIX}/backend absent netdevtool)
install_component(netdevtool ${PREFIX}/netdevtool)
expect(${PREFIX}/netdevtool present bin/netdevtool netdevtool/data/LICENCE[.]txt)

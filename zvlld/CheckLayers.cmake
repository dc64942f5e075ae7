# CheckLayers.cmake - the driver's layers include only downwards.
#
# Run as a script: cmake -DROOT=<zvlld folder> -DTABLE=<layer table>
# [-DSTAMP=<file>] [-DEXTRA=<file>=<included header>] -P CheckLayers.cmake
# Every "layer/..." include of a source outside tests/ must name the file's
# own layer or one it may see; anything else stops the build with the
# offending lines. EXTRA adds one include as if a file held it (for the
# check's own test).

if(NOT ROOT OR NOT TABLE)
    message(FATAL_ERROR "CheckLayers: ROOT or TABLE not given")
endif()

# TABLE: one row per layer, rows apart by ":": the layer, then the layers
# below it it may use, apart by ",". builds/ on top may use every layer.
string(REPLACE ":" ";" rows "${TABLE}")
set(layers builds)
set(allowed_builds builds)
foreach(row IN LISTS rows)
    if(row STREQUAL "")
        continue()
    endif()
    string(REPLACE "," ";" row "${row}")
    list(GET row 0 layer)
    list(APPEND layers ${layer})
    list(APPEND allowed_builds ${layer})
    set(allowed_${layer} ${row})
endforeach()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
set(edges "")
foreach(source IN LISTS sources)
    if(source MATCHES "(^|/)tests/")
        continue()
    endif()
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
        list(APPEND edges "${source}=${header}")
    endforeach()
endforeach()
if(EXTRA)
    list(APPEND edges "${EXTRA}")
endif()

set(wrong "")
foreach(edge IN LISTS edges)
    string(REGEX REPLACE "=.*" "" source "${edge}")
    string(REGEX REPLACE ".*=" "" header "${edge}")
    string(REGEX REPLACE "/.*" "" from "${source}")
    string(REGEX REPLACE "/.*" "" to "${header}")
    list(FIND layers "${from}" known_from)
    list(FIND layers "${to}" known_to)
    if(known_from EQUAL -1 OR known_to EQUAL -1)
        continue() # not a driver layer (the public zvlld/ headers, the build's folders)
    endif()
    list(FIND allowed_${from} "${to}" ok)
    if(ok EQUAL -1)
        string(APPEND wrong "\n  ${source} includes ${header} (${from} may include: ${allowed_${from}})")
    endif()
endforeach()

if(wrong)
    message(FATAL_ERROR "driver layers: upward includes${wrong}")
endif()
if(STAMP)
    file(TOUCH ${STAMP})
endif()

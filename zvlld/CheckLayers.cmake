# CheckLayers.cmake - the driver's layers include only downwards.
#
# Run as a script: cmake -DROOT=<zvlld folder> [-DSTAMP=<file>]
# [-DEXTRA=<file>=<included header>] -P CheckLayers.cmake
# Every "layer/..." include of a source outside tests/ must name the file's
# own layer or one it may see; anything else stops the build with the
# offending lines. EXTRA adds one include as if a file held it (for the
# check's own test).

# What each layer may include, top to bottom.
set(allowed_api api ops job lvjpeg manager device io support)
set(allowed_ops ops job lvjpeg manager device io support)
set(allowed_job job lvjpeg manager device io support)
set(allowed_lvjpeg lvjpeg support)
set(allowed_manager manager device io support)
set(allowed_device device io support)
set(allowed_io io support)
set(allowed_support support)
set(allowed_builds builds api ops job lvjpeg manager device io support)
set(layers api ops job lvjpeg manager device io support builds)

if(NOT ROOT)
    message(FATAL_ERROR "CheckLayers: ROOT not given")
endif()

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

# CheckLayers.cmake - a library's layers include only downwards.
#
# Run as a script, once per library, before its layers are compiled:
#   cmake -DNAME=<library> -DPROJECT=<source tree> -DROOT=<library folder>
#         -DTABLE=<layer table> [-DPLACES=<place table>] [-DSEAMS=<seam table>]
#         -DSEARCH=<folders> -DOUTSIDE=<folders> [-DSTAMP=<file>]
#         [-DEXTRA=<file>=<included header>]
#         -P CheckLayers.cmake
# Folders and files are named relative to PROJECT; lists use "," and rows
# of a table are apart by ":" (the command line takes no ";").
#
#   TABLE    one row per layer: the layer, then every layer it may use.
#   PLACES   one row per layer whose files are not all in ROOT/<layer>:
#            the layer, then its folders and single files. The longest
#            match names a file's layer, so a file listed alone belongs to
#            its layer even inside another layer's folder.
#   SEAMS    one row per layer that other layers may enter only through
#            some of its files: the layer, then those files. A layer with
#            no row may be included anywhere the table allows.
#   SEARCH   the include folders of the library's targets, where a quoted
#            include not found beside its file is looked for, in order.
#   OUTSIDE  folders every layer may include: the public headers.
#
# Every include of a source under ROOT (tests/ excepted) is looked up as
# the compiler does and must land in the file's own layer, a layer it may
# use or an outside folder; an include in angle brackets found in none of
# the include folders is the system's. An upward include, an include into a folder
# no row names, an include of another layer's file that is not one of its
# seams and an include found nowhere stop the build with the offending
# lines. EXTRA adds one include as if a file held it (for the
# check's own tests).

cmake_minimum_required(VERSION 3.25)

foreach(var NAME PROJECT ROOT TABLE SEARCH OUTSIDE)
    if(NOT ${var})
        message(FATAL_ERROR "CheckLayers: ${var} not given")
    endif()
endforeach()

string(REPLACE "," ";" search "${SEARCH}")
string(REPLACE "," ";" outside "${OUTSIDE}")

# places: every folder or file that holds a layer; place_layer_<path>: its layer.
set(places "")
macro(add_place path layer)
    list(APPEND places "${path}")
    set(place_layer_${path} ${layer})
endmacro()

string(REPLACE ":" ";" rows "${TABLE}")
set(layers "")
foreach(row IN LISTS rows)
    string(REPLACE "," ";" row "${row}")
    list(POP_FRONT row layer)
    list(APPEND layers ${layer})
    set(allowed_${layer} ${layer} ${row})
    add_place(${ROOT}/${layer} ${layer})
endforeach()
string(REPLACE ":" ";" rows "${PLACES}")
foreach(row IN LISTS rows)
    string(REPLACE "," ";" row "${row}")
    list(POP_FRONT row layer)
    if(NOT layer IN_LIST layers)
        message(FATAL_ERROR "CheckLayers: ${layer} has places but no row in the layer table")
    endif()
    foreach(path IN LISTS row)
        add_place(${path} ${layer})
    endforeach()
endforeach()
# seams_<layer>: the only files of the layer that other layers may include.
string(REPLACE ":" ";" rows "${SEAMS}")
set(sealed "")
foreach(row IN LISTS rows)
    string(REPLACE "," ";" row "${row}")
    list(POP_FRONT row layer)
    if(NOT layer IN_LIST layers)
        message(FATAL_ERROR "CheckLayers: ${layer} has seams but no row in the layer table")
    endif()
    list(APPEND sealed ${layer})
    set(seams_${layer} ${row})
endforeach()

# The layer of a file: its longest place; empty when no place holds it.
# Remembered per file: a file is looked up once for each of its includes.
function(layer_of file out)
    if(DEFINED layer_of_${file})
        set(${out} "${layer_of_${file}}" PARENT_SCOPE)
        return()
    endif()
    set(best "")
    set(best_length 0)
    foreach(place IN LISTS places)
        string(LENGTH "${place}" length)
        string(FIND "${file}/" "${place}/" at)
        if(at EQUAL 0 AND length GREATER best_length)
            set(best ${place_layer_${place}})
            set(best_length ${length})
        endif()
    endforeach()
    set(layer_of_${file} "${best}" PARENT_SCOPE)
    set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Where the compiler finds an include: a quoted one beside the including
# file first, then either kind in the include folders; empty when nowhere.
# Remembered per folder and header: the same headers come back in file
# after file.
function(resolve source header quoted out)
    set(bases ${search})
    set(key "<${header}")
    if(quoted)
        get_filename_component(dir ${source} DIRECTORY)
        list(PREPEND bases ${dir})
        set(key "${dir}/${header}")
    endif()
    if(DEFINED resolved_${key})
        set(${out} "${resolved_${key}}" PARENT_SCOPE)
        return()
    endif()
    set(found "")
    foreach(base IN LISTS bases)
        cmake_path(SET candidate NORMALIZE "${base}/${header}")
        if(EXISTS ${PROJECT}/${candidate} AND NOT IS_DIRECTORY ${PROJECT}/${candidate})
            set(found ${candidate})
            break()
        endif()
    endforeach()
    set(resolved_${key} "${found}" PARENT_SCOPE)
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${PROJECT} ${PROJECT}/${ROOT}/*.h ${PROJECT}/${ROOT}/*.cpp)
set(edges "")
foreach(source IN LISTS sources)
    if(source MATCHES "(^|/)tests/")
        continue()
    endif()
    file(STRINGS ${PROJECT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]+[\"<]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+([\"<][^\">]+)[\">].*" "\\1" header "${line}")
        # A list grown by appending is copied whole each time: the edges
        # are joined as text instead.
        string(APPEND edges ";${source}=${header}")
    endforeach()
endforeach()
string(REGEX REPLACE "^;" "" edges "${edges}")
if(EXTRA)
    list(APPEND edges "${EXTRA}")
endif()

set(wrong "")
foreach(edge IN LISTS edges)
    string(REGEX REPLACE "=.*" "" source "${edge}")
    string(REGEX REPLACE ".*=" "" header "${edge}")
    # An edge keeps the include's opening mark: "<" for the include folders
    # only, a quote (or none, from EXTRA) for a quoted include.
    set(quoted TRUE)
    if(header MATCHES "^<")
        set(quoted FALSE)
    endif()
    string(REGEX REPLACE "^[\"<]" "" header "${header}")
    layer_of(${source} from)
    if(from STREQUAL "")
        string(APPEND wrong "\n  ${source} lies in a folder the layer table does not know")
        continue()
    endif()
    resolve(${source} ${header} ${quoted} target)
    if(target STREQUAL "" AND NOT quoted)
        continue() # a system header
    elseif(target STREQUAL "")
        string(APPEND wrong "\n  ${source} includes ${header}, found in none of the known include folders")
        continue()
    endif()
    set(public FALSE)
    foreach(folder IN LISTS outside)
        string(FIND "${target}" "${folder}/" at)
        if(at EQUAL 0)
            set(public TRUE)
        endif()
    endforeach()
    if(public)
        continue()
    endif()
    layer_of(${target} to)
    if(to STREQUAL "")
        string(APPEND wrong "\n  ${source} includes ${header} (${target}), a folder the layer table does not know")
    elseif(NOT to IN_LIST allowed_${from})
        list(JOIN allowed_${from} ", " allowed)
        string(APPEND wrong "\n  ${source} includes ${header} (${from} may include: ${allowed})")
    elseif(NOT to STREQUAL from AND to IN_LIST sealed AND NOT target IN_LIST seams_${to})
        list(JOIN seams_${to} ", " seams)
        string(APPEND wrong "\n  ${source} includes ${header} (${target}); ${to} is entered through: ${seams}")
    endif()
endforeach()

if(wrong)
    message(FATAL_ERROR "${NAME} layers: includes that break the layering${wrong}")
endif()
if(STAMP)
    file(TOUCH ${STAMP})
endif()

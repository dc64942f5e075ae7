# mrz_unity_library_parts()
#
# With MRZ_LIBRARY_UNITY (the test command's sanitizer trees) the image
# library's parts, the driver's layers, the backend's core and the
# emulator's libraries compile as unity sources, up to
# MRZ_LIBRARY_UNITY_BATCH files in one: the headers a family's files share,
# and the inline functions they instantiate, are then parsed, instrumented
# and optimised once per batch instead of once per file. The code is the
# same code under the same checks; only the sanitizer trees build it this
# way.
# The files listed in cmake/library_unity_alone.txt compile on their own:
# each keeps a file-local name (a log source, a log level, a helper) that
# another file of its part keeps too. Two such files in one batch fail to
# compile, or worse, two helpers of one name with different parameters
# become overloads a call could silently take. The list holds every such
# file of a part (each part compiled as one unity source, plus a scan for
# helpers of one name), not only those whose present batch clashes, so
# that a file added later does not shift a clash into a batch. A file added
# with such a name goes on the list too. Of the driver's layers, the
# backend's core and the emulator, a file with a using-directive at
# namespace scope or a macro it leaves defined is on the list as well: in a
# batch either would reach the files after it. The driver's API layer and
# its JPEG layer stay out of batches: nearly all their files are such.
option(MRZ_LIBRARY_UNITY "Compile the product libraries and the emulator's in batches (unity build)" OFF)
set(MRZ_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library sources per unity batch")

function(mrz_unity_library_parts)
  if(NOT MRZ_LIBRARY_UNITY)
    return()
  endif()
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/library_unity_alone.txt alone REGEX "^[^#]")
  # The JPEG component's tests link doubles of some of its files' functions
  # (the host's) in their place: its files keep compiling one by one.
  set(parts ${LUMIVEX_PARTS})
  list(REMOVE_ITEM parts lvjpeg)
  foreach(target zvlld_support zvlld_io zvlld_device zvlld_manager zvlld_job zvlld_ops
                 mrz_backend_core mrz_emucore mrz_emunet)
    if(TARGET ${target})
      list(APPEND parts ${target})
    endif()
  endforeach()
  set(found "")
  foreach(target IN LISTS parts)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MRZ_LIBRARY_UNITY_BATCH})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(src IN LISTS sources)
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
      if(rel IN_LIST alone)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        list(APPEND found ${rel})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_ITEM alone ${found})
  if(alone)
    message(FATAL_ERROR "cmake/library_unity_alone.txt names files no library built in batches compiles: ${alone}")
  endif()
endfunction()

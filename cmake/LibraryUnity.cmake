# mrz_unity_library_parts()
#
# With MRZ_LIBRARY_UNITY (the test command's sanitizer trees) the image
# library's parts compile as unity sources, up to MRZ_LIBRARY_UNITY_BATCH
# files in one: the headers a family's files share, and the inline
# functions they instantiate, are then parsed, instrumented and optimised
# once per batch instead of once per file. The code is the same code under
# the same checks; only the sanitizer trees build it this way.
# The files listed in cmake/library_unity_alone.txt compile on their own:
# each keeps a file-local name (a log source, a log level, a helper) that
# another file of its part keeps too. Two such files in one batch fail to
# compile, or worse, two helpers of one name with different parameters
# become overloads a call could silently take. The list holds every such
# file of a part (each part compiled as one unity source, plus a scan for
# helpers of one name), not only those whose present batch clashes, so
# that a file added later does not shift a clash into a batch. A file added
# with such a name goes on the list too.
option(MRZ_LIBRARY_UNITY "Compile the image library's parts in batches (unity build)" OFF)
set(MRZ_LIBRARY_UNITY_BATCH 8 CACHE STRING "Image library sources per unity batch")

function(mrz_unity_library_parts)
  if(NOT MRZ_LIBRARY_UNITY)
    return()
  endif()
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/library_unity_alone.txt alone REGEX "^[^#]")
  # The JPEG component's tests link doubles of some of its files' functions
  # (the host's) in their place: its files keep compiling one by one.
  set(parts ${LUMIVEX_PARTS})
  list(REMOVE_ITEM parts lvjpeg)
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
    message(FATAL_ERROR "cmake/library_unity_alone.txt names files no part of the image library compiles: ${alone}")
  endif()
endfunction()

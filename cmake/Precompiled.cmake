# mrz_precompile_std_headers(<targets...>)
#
# A third to a half of the compile time of an object of the product
# libraries goes to parsing the same standard headers once more. Each
# library named here parses them once, into its own precompiled header
# (built with that library's flags, as the compilers require). Only the
# C++ sources take it. gcc's header is some 60 MB, yet loading it still
# costs well under parsing the headers: about a third less compile time for
# these libraries, in the ThreadSanitizer tree as in a Release tree.
# MRZ_STD_PCH=OFF builds without, which also shows a source that forgot one
# of its own includes.
option(MRZ_STD_PCH "Precompile the standard headers of the product libraries" ON)
# The headers most sources include, and the others a large share of them
# still parsed one by one (the optional results, spans, the threads and
# their clocks, maps and string streams): with these, an object of the
# sanitizer builds takes a tenth less CPU time.
set(MRZ_STD_HEADERS algorithm array atomic cerrno chrono climits cmath condition_variable cstddef cstdint cstdio
    cstdlib cstring deque functional limits map memory mutex new numeric optional set span sstream string
    string_view thread tuple unordered_map utility vector)

function(mrz_precompile_std_headers)
  if(NOT MRZ_STD_PCH)
    return()
  endif()
  set(headers "")
  foreach(header IN LISTS MRZ_STD_HEADERS)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
  endforeach()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()

# mrz_reuse_std_headers(<from> <targets...>)
#
# Libraries with few objects, built with the same flags as <from>, take its
# precompiled header instead of making their own.
function(mrz_reuse_std_headers from)
  if(NOT MRZ_STD_PCH)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endforeach()
endfunction()

# Warnings and sanitizers shared by every target of the project.

option(MRZ_WERROR "Treat warnings as errors" OFF)
set(MRZ_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, 'address,undefined' or 'thread'")

add_compile_options(-Wall -Wextra)
if(MRZ_WERROR)
  add_compile_options(-Werror)
endif()

if(MRZ_SANITIZE)
  add_compile_options(-fsanitize=${MRZ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${MRZ_SANITIZE})
  if(MRZ_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Shared libraries export only what a version script or an explicit
# visibility attribute names.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# vke_sources(OUT DIR...): every .cpp below the given folders, programs' main.cpp files left out.
function(vke_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  list(FILTER all EXCLUDE REGEX "/main\\.cpp$")
  list(SORT all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# vke_program(NAME MAIN LIBS...): a program is a thin main over the libraries.
function(vke_program name main)
  add_executable(${name} ${main})
  target_link_libraries(${name} PRIVATE ${ARGN} vke_flags)
  set_target_properties(${name} PROPERTIES VKE_LTO ON)
endfunction()

# vke_library(NAME DIR LIBS...): a library of every source below DIR; an interface library
# while the folder has no sources yet.
function(vke_library name dir)
  vke_sources(srcs ${dir})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARGN} vke_flags)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN} vke_flags)
  endif()
endfunction()

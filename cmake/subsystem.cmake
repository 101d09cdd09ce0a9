# One static library a subsystem folder: every .cpp of the folder (not its
# subfolders) is a module of it.
function(qrt_subsystem name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/runtime)
  set_property(GLOBAL APPEND PROPERTY QRT_RUNTIME_LIBS ${name})
endfunction()

# Links the run-time's libraries as one group, since the subsystems call each
# other in both directions, with what they need of the platform.
function(qrt_link_runtime target)
  get_property(libs GLOBAL PROPERTY QRT_RUNTIME_LIBS)
  list(JOIN libs "," joined)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>" cfqrt ${CMAKE_DL_LIBS} crypt ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/runtime)
endfunction()

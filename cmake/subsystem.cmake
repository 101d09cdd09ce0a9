# One static library a layer: every .cpp of runtime/<layer>/ (not of its
# subfolders) is a module of it. The layers named after it are the ones below
# that it links; nothing else is visible to its link.
function(qrt_layer layer)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(qrt_${layer} STATIC ${srcs})
  target_include_directories(qrt_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/runtime)
  foreach(below ${ARGN})
    target_link_libraries(qrt_${layer} PUBLIC qrt_${below})
  endforeach()
endfunction()

# Layers that still call upwards are linked as one group above the clean
# ones, until their calls go through hooks.
set(QRT_TANGLED_LAYERS compiler interp query packages shell)
set(QRT_CLEAN_LAYERS qrt_files qrt_screen qrt_store qrt_base)

# Links the run-time's layers, with what they need of the platform.
function(qrt_link_runtime target)
  list(JOIN QRT_TANGLED_LAYERS "," joined)
  string(REPLACE "," ",qrt_" joined "qrt_${joined}")
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>" ${QRT_CLEAN_LAYERS} cfqrt ${CMAKE_DL_LIBS} crypt ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/runtime)
endfunction()

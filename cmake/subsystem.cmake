# One static library a layer: every .cpp of runtime/<layer>/ and of its
# sub-folders one level down is a module of it. The layers named after it are the ones below
# that it links; nothing else is visible to its link.
function(qrt_layer layer)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(qrt_${layer} STATIC ${srcs})
  # The layers link only into executables: code for a position-independent
  # executable reaches the run-time's variables and functions directly, where
  # code for a shared object would go through its global offset table.
  set_target_properties(qrt_${layer} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  # Only the names marked QRT_EXPORT leave an executable that exports its
  # names to the libraries it loads.
  target_compile_options(qrt_${layer} PRIVATE -fPIE -fvisibility=hidden)
  # A section for each function lets qrt500's link gather the start-up
  # functions into one block (runtime/shell/startup_order.ld).
  target_compile_options(qrt_${layer} PRIVATE -ffunction-sections -fdata-sections)
  target_include_directories(qrt_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/runtime)
  foreach(below ${ARGN})
    target_link_libraries(qrt_${layer} PUBLIC qrt_${below})
  endforeach()
endfunction()

# Links the whole run-time: the shell and, through it, every layer below, in
# order, with what they need of the platform.
function(qrt_link_runtime target)
  target_link_libraries(${target} PRIVATE qrt_shell cfqrt ${CMAKE_DL_LIBS} crypt ${ARGN})
endfunction()

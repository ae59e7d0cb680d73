# harrowdig_windows_version(target "description"): on Windows, gives the
# executable a version resource (file and product version from the project's
# version) compiled with the toolchain's resource compiler. Elsewhere nothing.
function(harrowdig_windows_version target description)
  if(NOT WIN32)
    return()
  endif()
  set(HARROWDIG_RC_NAME ${target})
  set(HARROWDIG_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

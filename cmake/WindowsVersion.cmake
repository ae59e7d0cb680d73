# harrowdig_windows_version(target "description"): on Windows, gives the
# executable a version resource (file and product version from the project's
# version) and the program's icon, compiled with the toolchain's resource
# compiler. Elsewhere nothing.
set(HARROWDIG_WINDOWS_ICON "" CACHE FILEPATH
    "The .ico of the Windows programs, as render-icon writes it (tools/build-windows makes it); empty: none")
function(harrowdig_windows_version target description)
  if(NOT WIN32)
    return()
  endif()
  set(HARROWDIG_RC_NAME ${target})
  set(HARROWDIG_RC_DESCRIPTION "${description}")
  set(HARROWDIG_RC_ICON "")
  if(HARROWDIG_WINDOWS_ICON)
    if(NOT EXISTS "${HARROWDIG_WINDOWS_ICON}")
      message(FATAL_ERROR "HARROWDIG_WINDOWS_ICON: no file ${HARROWDIG_WINDOWS_ICON}")
    endif()
    # The first icon group is the one Explorer shows for the file.
    set(HARROWDIG_RC_ICON "1 ICON \"${HARROWDIG_WINDOWS_ICON}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(HARROWDIG_WINDOWS_ICON)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${HARROWDIG_WINDOWS_ICON}")
  endif()
endfunction()

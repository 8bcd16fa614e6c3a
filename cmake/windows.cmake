# What the Windows build adds: version resources compiled by windres from the
# project's version, the module's dialog resources and export list, and the
# compiler's run-time libraries beside the programs.

# Gives target a version resource naming it as fileName.
function(qvx_version_resource target description fileName)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(QVX_FILE_TYPE VFT_APP)
  else()
    set(QVX_FILE_TYPE VFT_DLL)
  endif()
  set(QVX_FILE_DESCRIPTION ${description})
  set(QVX_FILE_NAME ${fileName})
  set(rc ${CMAKE_BINARY_DIR}/resources/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/platform/win32/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# The programs and libraries link the compiler's run-time libraries as DLLs,
# so that the module, the SDK library and the host share one C++ run time;
# they lie beside the programs.
function(qvx_copy_runtime_dlls)
  set(dlls)
  foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      # The thread library lives with the target's libraries, not the compiler's.
      find_file(path_${name} ${name} PATHS /usr/${QVX_MINGW_TRIPLE}/lib NO_DEFAULT_PATH)
      set(path ${path_${name}})
    endif()
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "The compiler's run-time library ${name} was not found")
    endif()
    list(APPEND dlls ${path})
  endforeach()
  file(COPY ${dlls} DESTINATION ${QVX_BIN_DIR})
endfunction()

# Programs that take their arguments and file names as narrow texts get a
# manifest that makes the system's narrow calls use UTF-8, as on Linux.
function(qvx_utf8_program target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/win32/utf8.rc)
endfunction()

# nlohmann-json is header-only: Debian's headers, linked into the prefix.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${QVX_WINDOWS_DEPS}/include)

# What the Windows build adds: version resources compiled by windres from the
# project's version, the module's dialog resources and export list, and the
# compiler's run-time libraries linked into every file.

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

# Every file links the compiler's run-time libraries (the C++ library, the
# GCC support library, the thread library) into itself: a host loads a
# plug-in from a folder that is not searched for the plug-in's dependencies,
# and another plug-in may bring other versions of the same DLL names, so each
# file may import only the system's DLLs and, for the module, the host's SDK.
# They still share one heap: every copy allocates from the system's msvcrt.dll.
# -static rather than -static-libgcc -static-libstdc++: the compiler adds the
# thread library (-lpthread) itself, after everything the build names, and
# only -static makes that one the static library too.
add_link_options(-static)
# The SDK stand-ins export every name of their own; the run-time libraries'
# names stay inside each file, or a file linking the import library would
# meet them twice.
add_link_options(-Wl,--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libpthread.a:libwinpthread.a)
# No time stamp in the files' headers, and no build machine's folder in their
# debugging information or in __FILE__: the same sources give the same bytes.
add_link_options(-Wl,--no-insert-timestamp)
# (The compiler tries the last map first: the build folder, which may lie
# inside the sources, before the sources; the folders themselves are named
# too, so no trailing separator.)
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=src -ffile-prefix-map=${CMAKE_BINARY_DIR}=build
                    -ffile-prefix-map=${QVX_WINDOWS_DEPS}=deps)
# A build folder of an earlier build, which copied the run-time DLLs beside
# the programs, would hide a file that needs them again.
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  file(REMOVE ${QVX_BIN_DIR}/${name})
endforeach()

# Programs that take their arguments and file names as narrow texts get a
# manifest that makes the system's narrow calls use UTF-8, as on Linux.
function(qvx_utf8_program target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/win32/utf8.rc)
endfunction()

# nlohmann-json is header-only: Debian's headers, linked into the prefix.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${QVX_WINDOWS_DEPS}/include)

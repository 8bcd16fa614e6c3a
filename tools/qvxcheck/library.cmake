# The package checker's rules, as the libraries every build of them links:
# the command-line checker (tools/CMakeLists.txt) and its WebAssembly build
# for the viewer (tools/qvxcheck/wasm). One list of sources, so the viewer
# can never check a package by other rules than qvxcheck does.
#
# The including project finds the libraries first and names the zip
# library's target in QVX_CHECK_ZIP_TARGET; pugixml::pugixml,
# assimp::assimp and nlohmann_json::nlohmann_json are the packages' own
# target names.
set(QVX_CHECK_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_path(GET QVX_CHECK_DIR PARENT_PATH qvx_check_tools)
cmake_path(GET qvx_check_tools PARENT_PATH QVX_CHECK_ROOT)

# The world-placement rule of packages, for every reader of packages (the
# package checker, the viewer, tests). Plain C++: it needs nothing of the
# exporter.
add_library(qvx_placement STATIC ${QVX_CHECK_DIR}/placement.cpp)
target_include_directories(qvx_placement PUBLIC ${QVX_CHECK_ROOT})

# The checks and reports as a library (for qvxcheck, its tests and the
# viewer's module).
add_library(qvx_check STATIC ${QVX_CHECK_DIR}/package_files.cpp ${QVX_CHECK_DIR}/geometry_files.cpp
  ${QVX_CHECK_DIR}/checker.cpp ${QVX_CHECK_DIR}/report.cpp)
target_include_directories(qvx_check PUBLIC ${QVX_CHECK_ROOT})
target_link_libraries(qvx_check PUBLIC qvx_placement PRIVATE ${QVX_CHECK_ZIP_TARGET} pugixml::pugixml
  assimp::assimp nlohmann_json::nlohmann_json)

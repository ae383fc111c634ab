# The Windows build: the same sources over the host's Windows backend, made
# with the MinGW-w64 toolchains (cmake/toolchains/) and tested under Wine.
# Standard.dll, the resource-only StandardRes.dll beside it, standard.exe and
# the test programs land in one folder, as on Linux. No ICU, SQLite, toml++,
# libacl, libuuid or systemd: Windows' own services serve.

# localtime_r and its kin from the MinGW C runtime.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)

include(cmake/WindowsRuntime.cmake)

set(STANDARD_WINDOWS_LINK_LIBRARIES advapi32 netapi32 ole32 oleaut32 shell32)

include(cmake/WindowsIdl.cmake)

add_library(StandardObjects OBJECT ${STANDARD_SHARED_SOURCES} ${STANDARD_WINDOWS_SOURCES}
  ${STANDARD_REGISTRY_WRITER_IDS})
add_dependencies(StandardObjects RegistryWriterIdl)
target_include_directories(StandardObjects
  PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  PRIVATE ${CMAKE_SOURCE_DIR}/src)
# The writer's generated interface, for the library, its server and tests; a
# system folder, since the generated code is not held to the project's warnings.
target_include_directories(StandardObjects SYSTEM PUBLIC
  $<BUILD_INTERFACE:${STANDARD_IDL_DIR}> $<BUILD_INTERFACE:${STANDARD_IDL_SOURCE_DIR}>)
# Public: the test programs link these objects straight, so they export too.
target_compile_definitions(StandardObjects PUBLIC HALDEN_QM_BUILDING)
target_link_libraries(StandardObjects PUBLIC ${STANDARD_WINDOWS_LINK_LIBRARIES})

set(STANDARD_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})

# Standard.dll with its import library libStandard.dll.a.
add_library(Standard SHARED $<TARGET_OBJECTS:StandardObjects>)
add_library(Standard::Standard ALIAS Standard)
set_target_properties(Standard PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
target_include_directories(Standard PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${STANDARD_INSTALL_INCLUDEDIR}>)
target_link_libraries(Standard PRIVATE ${STANDARD_WINDOWS_LINK_LIBRARIES})
target_compile_features(Standard PUBLIC cxx_std_20)

include(cmake/WindowsStringTable.cmake)
standard_windows_string_table(StandardRes ${STANDARD_OUTPUT_DIR}
  ${CMAKE_SOURCE_DIR}/resources/root.txt ${CMAKE_SOURCE_DIR}/resources/ja.txt)
add_dependencies(Standard StandardRes)

# CLI11 is headers only: the build machine's copy serves the cross compiler
# through a folder that holds nothing else of /usr/include.
find_path(STANDARD_CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${STANDARD_CLI11_HEADERS}/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${CMAKE_BINARY_DIR}/cli11)
add_subdirectory(tools/standard)
add_subdirectory(tools/regwriter)

include(cmake/WindowsInstall.cmake)

if(STANDARD_BUILD_TESTS)
  enable_testing()
  include(tests/Windows.cmake)
endif()

if(STANDARD_BUILD_BENCHMARKS)
  include(bench/Windows.cmake)
endif()

# The benchmarks of the Windows build, run under Wine. Google Benchmark is
# built by the cross compiler from the sources of Debian's source package,
# unpacked by the test command into STANDARD_BENCHMARK_SOURCE_DIR (Debian ships
# no MinGW build of it).
set(STANDARD_BENCHMARK_SOURCE_DIR "" CACHE PATH "Google Benchmark's sources, for the Windows benchmarks")
if(NOT EXISTS "${STANDARD_BENCHMARK_SOURCE_DIR}/CMakeLists.txt")
  message(STATUS "No Google Benchmark sources (STANDARD_BENCHMARK_SOURCE_DIR): the Windows benchmarks are not built")
  return()
endif()

set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
set(BENCHMARK_INSTALL_DOCS OFF CACHE BOOL "" FORCE)
# Built as its authors build it: without the project's warnings and without
# UNICODE, which its system-information code does not expect.
get_directory_property(standard_options COMPILE_OPTIONS)
get_directory_property(standard_definitions COMPILE_DEFINITIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "" COMPILE_DEFINITIONS "")
add_subdirectory(${STANDARD_BENCHMARK_SOURCE_DIR} ${CMAKE_BINARY_DIR}/benchmark EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${standard_options}"
  COMPILE_DEFINITIONS "${standard_definitions}")

# The entry (BenchMain.cpp) is the Linux benchmarks' own: each case's ratio to
# its baseline after the run.
add_executable(standard_windows_bench
  bench/BenchMain.cpp
  bench/windows/RegistryKeyBench.cpp
  bench/windows/DateTextBench.cpp
  bench/windows/RegistryWriterBench.cpp)
target_include_directories(standard_windows_bench PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(standard_windows_bench PRIVATE StandardObjects benchmark::benchmark)
# The writer's server is registered by the benchmark itself.
add_dependencies(standard_windows_bench StandardRes standard-regwriter)

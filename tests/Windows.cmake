# The test programs of the Windows build, run under Wine through the
# toolchain's emulator. GoogleTest is built from Debian's source package by the
# cross compiler: nothing is downloaded.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The Windows host services, each tested where it lives.
add_executable(standard_windows_tests
  tests/windows/StringTableTest.cpp
  tests/windows/WindowsDriveServiceTest.cpp
  tests/windows/WindowsLocaleServiceTest.cpp
  tests/windows/WindowsRegistryHiveTest.cpp
  tests/windows/WindowsSecurityServiceTest.cpp
  tests/windows/WindowsSyncServiceTest.cpp
  tests/windows/WindowsSystemServicesTest.cpp)
target_include_directories(standard_windows_tests PRIVATE
  ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
  $<TARGET_PROPERTY:StandardRes,STRING_TEXTS_INCLUDE_DIR>)
target_link_libraries(standard_windows_tests PRIVATE StandardObjects GTest::gtest_main)
add_dependencies(standard_windows_tests StandardRes)
# The first start under Wine makes the prefix (about 20 s).
gtest_discover_tests(standard_windows_tests DISCOVERY_TIMEOUT 180 PROPERTIES ENVIRONMENT "WINEDEBUG=-all")

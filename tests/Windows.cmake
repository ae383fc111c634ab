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

# The identifier string table (every text its own id), the Windows form of
# the Linux build's TestStrings package: the same generator, cross-built and
# run under the emulator, writes the genrb source TestStrings.dll is made of.
add_executable(MakeTestStringTable tests/support/MakeTestStringTable.cpp)
set(TEST_STRINGS_SOURCE ${CMAKE_BINARY_DIR}/teststrings/root.txt)
add_custom_command(OUTPUT ${TEST_STRINGS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/teststrings
  COMMAND MakeTestStringTable ${TEST_STRINGS_SOURCE}
  DEPENDS MakeTestStringTable
  COMMENT "Writing the identifier string table"
  VERBATIM)
standard_windows_string_table(TestStrings ${STANDARD_OUTPUT_DIR} ${TEST_STRINGS_SOURCE})

# The suites that test the library's Parts rather than a host service: the
# same sources as the Linux build's standard_tests, each test on a prefix and
# registry roots of its own (tests/support/windows/TestPrefix.cpp).
add_executable(standard_suites
  tests/support/windows/TestPrefix.cpp
  tests/system/ByteTest.cpp
  tests/system/DateTimeTest.cpp
  tests/system/ExceptionTest.cpp
  tests/system/StringTest.cpp
  tests/frame/FactoriesTest.cpp
  tests/frame/ResourceStringTest.cpp
  tests/frame/TemplateFormatTest.cpp
  tests/trouble/TroubleExpressionTest.cpp
  tests/trouble/TroubleTableTest.cpp
  tests/platform/ReentrantDetectionTest.cpp
  tests/configuration/NationTableTest.cpp
  tests/configuration/StandardConfigurationTest.cpp)
target_include_directories(standard_suites PRIVATE
  ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/support/windows)
target_link_libraries(standard_suites PRIVATE StandardObjects GTest::gtest_main)
# A bare name: the package is looked for beside the program only.
target_compile_definitions(standard_suites PRIVATE TEST_STRINGS_PACKAGE="TestStrings")
add_dependencies(standard_suites StandardRes TestStrings)
gtest_discover_tests(standard_suites NO_PRETTY_VALUES DISCOVERY_TIMEOUT 180
  PROPERTIES ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 120)

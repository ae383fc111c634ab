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
  tests/windows/WindowsSystemServicesTest.cpp
  tests/windows/ComRegistryWriterTest.cpp
  tests/windows/WindowsFilesLinkTest.cpp)
target_include_directories(standard_windows_tests PRIVATE
  ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
  $<TARGET_PROPERTY:StandardRes,STRING_TEXTS_INCLUDE_DIR>)
target_link_libraries(standard_windows_tests PRIVATE StandardObjects GTest::gtest_main)
standard_test_program(standard_windows_tests)
add_dependencies(standard_windows_tests StandardRes)
# The first start under Wine makes the prefix (about 20 s). The tests are
# listed when ctest runs (PRE_TEST), so a build whose programs this machine
# cannot run still builds. The services that answer in the user's language run
# once in en-US and once more in ja-JP.
gtest_discover_tests(standard_windows_tests DISCOVERY_TIMEOUT 180 DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "LC_ALL=en_US.UTF-8")
gtest_discover_tests(standard_windows_tests DISCOVERY_TIMEOUT 180 DISCOVERY_MODE PRE_TEST
  TEST_PREFIX "ja-JP."
  TEST_FILTER "WindowsLocaleServiceTest.*:StringTable.*:UserUiLocale.*"
  PROPERTIES ENVIRONMENT "LC_ALL=ja_JP.UTF-8")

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
# registry roots of its own (tests/support/windows/TestPrefix.cpp). Host facts
# the Linux tests pin in machine.toml are the system's own here: a test that
# needs another answer skips (tests/support/HostFacts.h).
add_executable(standard_suites
  tests/support/WorkerMain.cpp
  tests/support/windows/KeptGrants.cpp
  tests/support/windows/TestComponent.cpp
  tests/support/windows/TestPrefix.cpp
  tests/support/windows/WorkerProcess.cpp
  tests/windows/TestPrefixTest.cpp
  tests/windows/VistaKernelCallsTest.cpp
  tests/system/ByteTest.cpp
  tests/system/DateTimeTest.cpp
  tests/system/ExceptionTest.cpp
  tests/system/RegistryKeyTest.cpp
  tests/system/StringTest.cpp
  tests/frame/FactoriesTest.cpp
  tests/frame/ResourceStringTest.cpp
  tests/frame/TemplateFormatTest.cpp
  tests/trouble/TroubleExpressionTest.cpp
  tests/trouble/TroubleTableTest.cpp
  tests/platform/ReentrantDetectionTest.cpp
  tests/platform/VersionCacheTest.cpp
  tests/platform/VistaUtilityTest.cpp
  tests/configuration/NationTableTest.cpp
  tests/configuration/StandardConfigurationTest.cpp
  tests/configuration/UserCountryTest.cpp
  tests/registry/LtdUserSupportRegistryKeyTest.cpp
  tests/registry/VistaSupportRegistryKeyTest.cpp
  tests/support/windows/TestDrives.cpp
  tests/utility/FolderPreparationTest.cpp
  tests/utility/SuiteFoldersTest.cpp
  tests/utility/MachineQueriesTest.cpp
  tests/host/AccountIdsTest.cpp
  tests/translator/ChannelTextsTest.cpp
  tests/translator/CodeTablesTest.cpp
  tests/translator/DateTextsTest.cpp
  tests/translator/QuantityTextsTest.cpp
  tests/translator/StationTextTest.cpp
  tests/utility/ErrorInfoLogTest.cpp
  tests/utility/FolderAccessTest.cpp
  tests/utility/AuxiliaryDataTest.cpp
  tests/utility/ErrorInfoLogLimitsTest.cpp
  tests/utility/ErrorInfoLogProcessesTest.cpp
  tests/tools/RegWriterAuditLogTest.cpp
  tests/tools/RegWriterKeyPolicyTest.cpp
  tests/windows/RegWriterAuditSinkTest.cpp
  # The command's cases that leave the registry alone: standard.exe, started
  # by the test, sees the machine's registry, not the test's own roots.
  tests/support/windows/CommandCopy.cpp
  tests/support/windows/Subprocess.cpp
  tests/cli/ArgumentCheckTest.cpp
  tests/cli/AuxiliaryCommandTest.cpp
  tests/cli/ConfigCommandTest.cpp
  tests/cli/MachineCommandTest.cpp
  tests/cli/SayCommandTest.cpp
  tests/cli/StationCommandTest.cpp
  tests/cli/TroubleCommandTest.cpp)
target_include_directories(standard_suites PRIVATE
  ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/support/windows)
# Its own main (tests/support/WorkerMain.cpp): the program starts itself again
# as a worker process of a test.
# The registry writer's policy and audit log, shared with the Linux service.
target_link_libraries(standard_suites PRIVATE StandardObjects RegWriterPolicy GTest::gtest)
standard_test_program(standard_suites)
# The test component, a COM in-process server, beside the suites.
add_library(standard_test_component MODULE tests/support/component/windows/TestComComponent.cpp
  tests/support/component/windows/TestComComponent.def)
set_target_properties(standard_test_component PROPERTIES PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${STANDARD_OUTPUT_DIR} RUNTIME_OUTPUT_DIRECTORY ${STANDARD_OUTPUT_DIR})
target_link_libraries(standard_test_component PRIVATE ole32 uuid)
# COM interfaces have no virtual destructor: an object deletes itself in Release.
target_compile_options(standard_test_component PRIVATE -Wno-non-virtual-dtor)
add_dependencies(standard_suites standard_test_component)
# A bare name: the package is looked for beside the program only.
target_compile_definitions(standard_suites PRIVATE TEST_STRINGS_PACKAGE="TestStrings")
# A bare name too: the command is the standard.exe beside the test program
# (support/windows/Subprocess.cpp), a Windows path whatever folder Wine maps.
target_compile_definitions(standard_suites PRIVATE STANDARD_COMMAND="standard.exe")
# The GCC runtime DLLs a copy of the command needs beside it, '|' between names.
string(JOIN "|" STANDARD_RUNTIME_NAMES ${STANDARD_WINDOWS_RUNTIME_DLLS})
target_compile_definitions(standard_suites PRIVATE STANDARD_RUNTIME_DLLS="${STANDARD_RUNTIME_NAMES}")
add_dependencies(standard_suites StandardRes TestStrings standard)
# Wine takes the user's locale from LC_ALL when the process starts, and the
# system's locale service serves that one only: every suite runs in en-US, and
# those that ask for a locale run again in ja-JP (each test skips what needs
# the other locale). wine-run.sh sets WINEDEBUG itself. A test that starts
# many threads waits on the one wineserver that every parallel test uses, and
# has been seen to take minutes there: the timeout is generous (the slowest
# test takes about 20 s), and the test command starts a test that timed out
# once more.
gtest_discover_tests(standard_suites NO_PRETTY_VALUES DISCOVERY_TIMEOUT 180 DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "LC_ALL=en_US.UTF-8" TIMEOUT 240)
gtest_discover_tests(standard_suites NO_PRETTY_VALUES DISCOVERY_TIMEOUT 180 DISCOVERY_MODE PRE_TEST
  TEST_PREFIX "ja-JP."
  TEST_FILTER "DateTextsTest.*:EnglishQuantities.*:QuantityTextsTest.*:UserCountryTest.*"
  PROPERTIES ENVIRONMENT "LC_ALL=ja_JP.UTF-8" TIMEOUT 240)

# A client of Standard.dll, as a program of the suite is: the exported headers
# with <windows.h> before and after them, through the import library.
add_executable(standard_client_tests
  tests/windows/HeadersAfterWindowsTest.cpp
  tests/windows/HeadersBeforeWindowsTest.cpp)
target_link_libraries(standard_client_tests PRIVATE Standard GTest::gtest_main)
standard_test_program(standard_client_tests)
gtest_discover_tests(standard_client_tests DISCOVERY_TIMEOUT 180 DISCOVERY_MODE PRE_TEST)

include(tests/WindowsWriterServer.cmake)

# A client program of Standard.dll that catches, by class, what the library
# throws: run from a folder of its own holding only it, Standard.dll and the
# GCC runtime DLLs (no string table), as an application's folder would.
add_executable(standard_client_exceptions tests/windows/client/LibraryExceptionsTest.cpp)
target_include_directories(standard_client_exceptions PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(standard_client_exceptions PRIVATE Standard GTest::gtest_main)
standard_test_program(standard_client_exceptions)
set(STANDARD_RUNTIME_COPIES "")
foreach(file IN LISTS STANDARD_WINDOWS_RUNTIME_DLLS)
  list(APPEND STANDARD_RUNTIME_COPIES ${STANDARD_OUTPUT_DIR}/${file})
endforeach()
add_test(NAME LibraryExceptionsInAClient
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:standard_client_exceptions>
    "-DFILES=$<TARGET_FILE:Standard>;${STANDARD_RUNTIME_COPIES}"
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/client-folders
    "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
    -P ${CMAKE_SOURCE_DIR}/tests/windows/RunInOwnFolder.cmake)
set_tests_properties(LibraryExceptionsInAClient PROPERTIES ENVIRONMENT "LC_ALL=en_US.UTF-8" TIMEOUT 240)

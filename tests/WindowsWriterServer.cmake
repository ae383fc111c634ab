# The registry writer's COM local server end to end under Wine: the tests
# register standard-regwriter.exe (or a server of their own that holds a call
# until it is ended) under the one class id, so they run one at a time, in a
# Wine prefix of their own: the other tests never see the class registered,
# and one test starts Wine's COM service again (RegistryWriterServerTest.cpp).
configure_file(${CMAKE_SOURCE_DIR}/tools/regwriter/windows/TypeLibrary.rc.in
  ${CMAKE_BINARY_DIR}/tests/HoldingTypeLibrary.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/tests/HoldingTypeLibrary.rc PROPERTIES
  OBJECT_DEPENDS ${STANDARD_REGISTRY_WRITER_TLB})
add_executable(regwriter_holding_server tests/windows/HoldingWriterServer.cpp
  ${CMAKE_BINARY_DIR}/tests/HoldingTypeLibrary.rc)
target_link_libraries(regwriter_holding_server PRIVATE RegWriterComServer)

# Its own main (tests/support/WorkerMain.cpp): a test runs a write in a worker
# process of its own.
add_executable(standard_regwriter_server_tests tests/windows/RegistryWriterServerTest.cpp
  tests/support/WorkerMain.cpp tests/support/windows/WorkerProcess.cpp)
target_include_directories(standard_regwriter_server_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(standard_regwriter_server_tests PRIVATE StandardObjects GTest::gtest)
standard_test_program(standard_regwriter_server_tests)
add_dependencies(standard_regwriter_server_tests standard-regwriter regwriter_holding_server StandardRes)
gtest_discover_tests(standard_regwriter_server_tests DISCOVERY_TIMEOUT 180 DISCOVERY_MODE PRE_TEST
  PROPERTIES RESOURCE_LOCK registry-writer-class TIMEOUT 300
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix-writer-server")

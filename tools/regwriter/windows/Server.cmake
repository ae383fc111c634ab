# standard-regwriter.exe: the registry writer as a COM local server, over the
# policy and audit code the Linux service uses (RegWriterPolicy). Its type
# library (from the writer's IDL, cmake/WindowsIdl.cmake) is its resource 1.
configure_file(${CMAKE_CURRENT_LIST_DIR}/TypeLibrary.rc.in ${CMAKE_CURRENT_BINARY_DIR}/TypeLibrary.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/TypeLibrary.rc PROPERTIES
  OBJECT_DEPENDS ${STANDARD_REGISTRY_WRITER_TLB})

# The server's parts, as a library so that tests can serve from a program of
# their own.
add_library(RegWriterComServer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CallerIdentity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerLifetime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerRegistration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriterClassFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriterObject.cpp)
target_include_directories(RegWriterComServer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(RegWriterComServer PUBLIC RegWriterPolicy ole32 oleaut32 advapi32 rpcrt4 shell32)

add_executable(standard-regwriter ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/TypeLibrary.rc)
target_link_libraries(standard-regwriter PRIVATE RegWriterComServer)
target_compile_definitions(standard-regwriter PRIVATE STANDARD_VERSION="${PROJECT_VERSION}")
install(TARGETS standard-regwriter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

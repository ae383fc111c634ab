# Installed layout on Windows: bin/ holds Standard.dll with StandardRes.dll
# beside it (the library loads its string table from its own folder) and
# standard.exe; lib/ the import library and the CMake package for a MinGW
# client; include/ the headers.
install(TARGETS Standard EXPORT StandardTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${STANDARD_OUTPUT_DIR}/StandardRes.dll DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/Standard include/System DESTINATION ${STANDARD_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(TARGETS standard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(STANDARD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Standard)
install(EXPORT StandardTargets NAMESPACE Standard:: DESTINATION ${STANDARD_CMAKE_DIR})
configure_package_config_file(cmake/StandardConfig.cmake.in
  ${CMAKE_BINARY_DIR}/StandardConfig.cmake INSTALL_DESTINATION ${STANDARD_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/StandardConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/StandardConfig.cmake ${CMAKE_BINARY_DIR}/StandardConfigVersion.cmake
  DESTINATION ${STANDARD_CMAKE_DIR})

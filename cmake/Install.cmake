# Installed layout: the library and its string-table package side by side in
# the library folder, headers, the standard command, a CMake package and a
# pkg-config file.
install(TARGETS Standard EXPORT StandardTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${STANDARD_OUTPUT_DIR}/StandardRes.dat DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/Standard include/System DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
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

configure_file(cmake/standard.pc.in ${CMAKE_BINARY_DIR}/standard.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/standard.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

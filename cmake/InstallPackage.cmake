# The CMake package of the installed library (both systems): the exported
# target and its version, below lib/cmake/Standard.
set(STANDARD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Standard)
install(EXPORT StandardTargets NAMESPACE Standard:: DESTINATION ${STANDARD_CMAKE_DIR})
configure_package_config_file(cmake/StandardConfig.cmake.in
  ${CMAKE_BINARY_DIR}/StandardConfig.cmake INSTALL_DESTINATION ${STANDARD_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/StandardConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/StandardConfig.cmake ${CMAKE_BINARY_DIR}/StandardConfigVersion.cmake
  DESTINATION ${STANDARD_CMAKE_DIR})

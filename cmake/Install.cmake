# Installed layout: the library and its string-table package side by side in
# the library folder, headers below include/halden-standard/, the standard
# command, a CMake package and a pkg-config file.
install(TARGETS Standard EXPORT StandardTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${STANDARD_OUTPUT_DIR}/StandardRes.dat DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/Standard include/System DESTINATION ${STANDARD_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(TARGETS standard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

include(cmake/InstallPackage.cmake)

# standard.pc finds the prefix from its own folder, so a staged or moved
# install keeps working. The library folder may be more than one level deep
# (lib/x86_64-linux-gnu below /usr).
set(STANDARD_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
function(standard_pc_dir variable dir)
  if(IS_ABSOLUTE "${dir}")
    set(${variable} "${dir}" PARENT_SCOPE)
  else()
    set(${variable} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${STANDARD_PKGCONFIG_DIR}")
  set(STANDARD_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH STANDARD_PC_PREFIX /install/${STANDARD_PKGCONFIG_DIR} /install)
  string(REGEX REPLACE "/$" "" STANDARD_PC_PREFIX "${STANDARD_PC_PREFIX}")
  set(STANDARD_PC_PREFIX "\${pcfiledir}/${STANDARD_PC_PREFIX}")
endif()
standard_pc_dir(STANDARD_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
standard_pc_dir(STANDARD_PC_INCLUDEDIR "${STANDARD_INSTALL_INCLUDEDIR}")
configure_file(cmake/standard.pc.in ${CMAKE_BINARY_DIR}/standard.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/standard.pc DESTINATION ${STANDARD_PKGCONFIG_DIR})

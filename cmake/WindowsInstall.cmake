# Installed layout on Windows: bin/ holds Standard.dll with StandardRes.dll
# beside it (the library loads its string table from its own folder), the GCC
# runtime DLLs that Standard.dll, standard.exe and the client programs share
# (one C++ runtime per process) and standard.exe; lib/ the import library and the CMake package for a MinGW
# client; include/ the headers.
install(TARGETS Standard EXPORT StandardTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${STANDARD_OUTPUT_DIR}/StandardRes.dll DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${STANDARD_WINDOWS_RUNTIME_FILES} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/Standard include/System DESTINATION ${STANDARD_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(TARGETS standard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

include(cmake/InstallPackage.cmake)

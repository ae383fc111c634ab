# The GCC runtime DLLs every image of the Windows build imports (the
# toolchain links them shared: one unwinder and one C++ runtime per process).
# They are taken from the cross compiler that links the images, copied into
# the build's program folder, where the programs and tests run, and installed
# beside Standard.dll (cmake/WindowsInstall.cmake). STANDARD_WINDOWS_RUNTIME_DLLS names them.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(_standard_unwinder libgcc_s_seh-1.dll) # table-based (SEH) unwinding
else()
  set(_standard_unwinder libgcc_s_dw2-1.dll) # DWARF-2 unwinding
endif()
set(STANDARD_WINDOWS_RUNTIME_DLLS ${_standard_unwinder} libstdc++-6.dll libwinpthread-1.dll)

set(STANDARD_WINDOWS_RUNTIME_FILES "")
foreach(_standard_dll IN LISTS STANDARD_WINDOWS_RUNTIME_DLLS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_standard_dll}
    OUTPUT_VARIABLE _standard_file OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # The compiler echoes the bare name of a file it does not have.
  if(NOT IS_ABSOLUTE "${_standard_file}" OR NOT EXISTS "${_standard_file}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${_standard_dll}")
  endif()
  get_filename_component(_standard_file "${_standard_file}" REALPATH)
  list(APPEND STANDARD_WINDOWS_RUNTIME_FILES ${_standard_file})
endforeach()

# At configure time, so that whatever the build runs (code generators, test
# discovery) finds them; again at build time, should the folder be cleaned.
file(COPY ${STANDARD_WINDOWS_RUNTIME_FILES} DESTINATION ${STANDARD_OUTPUT_DIR})
add_custom_target(StandardWindowsRuntime ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${STANDARD_WINDOWS_RUNTIME_FILES} ${STANDARD_OUTPUT_DIR}
  VERBATIM)

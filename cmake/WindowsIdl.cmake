# The registry writer's interface, compiled from its IDL by the toolchain's
# widl (Debian's mingw-w64-tools) into a header, the ids and the type library
# that the writer's server carries. The library and the server both use these.
find_program(STANDARD_WIDL ${MINGW_TRIPLET}-widl REQUIRED)
# The type library imports stdole2.tlb (IUnknown); the system's copy is the
# one 64-bit Wine installs, read at build time only.
find_file(STANDARD_STDOLE2_TLB stdole2.tlb
  PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
get_filename_component(STANDARD_STDOLE2_DIR ${STANDARD_STDOLE2_TLB} DIRECTORY)

set(STANDARD_IDL_SOURCE_DIR ${CMAKE_SOURCE_DIR}/src/host/windows/idl)
set(STANDARD_IDL_DIR ${CMAKE_BINARY_DIR}/idl)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(STANDARD_WIDL_TARGET -m64)
else()
  set(STANDARD_WIDL_TARGET -m32)
endif()
set(STANDARD_REGISTRY_WRITER_HEADER ${STANDARD_IDL_DIR}/RegistryWriter.h)
set(STANDARD_REGISTRY_WRITER_IDS ${STANDARD_IDL_DIR}/RegistryWriter_i.cpp)
set(STANDARD_REGISTRY_WRITER_TLB ${STANDARD_IDL_DIR}/RegistryWriter.tlb)
add_custom_command(
  OUTPUT ${STANDARD_REGISTRY_WRITER_HEADER} ${STANDARD_REGISTRY_WRITER_IDS} ${STANDARD_REGISTRY_WRITER_TLB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${STANDARD_IDL_DIR}
  COMMAND ${STANDARD_WIDL} ${STANDARD_WIDL_TARGET} -I ${STANDARD_IDL_SOURCE_DIR} -L ${STANDARD_STDOLE2_DIR}
    -h -H ${STANDARD_REGISTRY_WRITER_HEADER}
    -u -U ${STANDARD_REGISTRY_WRITER_IDS}
    -t -T ${STANDARD_REGISTRY_WRITER_TLB}
    ${STANDARD_IDL_SOURCE_DIR}/RegistryWriter.idl
  DEPENDS ${STANDARD_IDL_SOURCE_DIR}/RegistryWriter.idl ${STANDARD_IDL_SOURCE_DIR}/StandardComBase.idl
  COMMENT "Compiling the registry writer's IDL"
  VERBATIM)
add_custom_target(RegistryWriterIdl DEPENDS
  ${STANDARD_REGISTRY_WRITER_HEADER} ${STANDARD_REGISTRY_WRITER_IDS} ${STANDARD_REGISTRY_WRITER_TLB})

# What both MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and MINGW_TRIPLET, then includes this file.
# The posix thread model compilers give std::thread and std::mutex. The GCC
# runtime, libstdc++ and winpthreads are linked as their DLLs (shipped beside
# the programs, cmake/WindowsRuntime.cmake): one unwinder and one C++ runtime
# per process, so an exception thrown in Standard.dll is caught by type in
# the calling program and std::current_exception() sees across the two.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# Headers, libraries and packages come from the MinGW sysroot only, programs
# (code generators) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc_s, libstdc++ and libwinpthread through their import libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-shared-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-shared-libgcc")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-shared-libgcc")

# Tests, gtest discovery and try_run go through Wine (wine-run.sh), in a
# prefix made in the build tree unless WINEPREFIX is set.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --default-prefix ${CMAKE_BINARY_DIR}/wine-prefix)

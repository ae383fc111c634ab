# Cross build for 32-bit (PE32) Windows with MinGW-w64 (Debian's gcc-mingw-w64), e.g.
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# 32-bit programs need a Wine that runs them: point WINE_RUN_LOADER at its
# loader (the default, wine64, runs only 64-bit programs where no 32-bit Wine
# is installed).

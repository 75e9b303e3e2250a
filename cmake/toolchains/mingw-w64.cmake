# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, so
# std::thread and std::mutex work), run under Wine. Used by
# scripts/build-windows.sh, which passes QV_WINDOWS_PREFIX: the folder where it
# installed the third-party libraries built for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(qv_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${qv_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qv_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${qv_triplet}-windres)
set(CMAKE_AR ${qv_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${qv_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers, libraries and CMake packages come from the mingw sysroot and our own
# prefix only, never from the build machine; programs (pkg-config, brotli) do.
set(CMAKE_FIND_ROOT_PATH /usr/${qv_triplet} ${QV_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_WINDOWS_PREFIX)

# Every .exe carries its C and C++ runtimes and winpthreads, so it needs nothing
# beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

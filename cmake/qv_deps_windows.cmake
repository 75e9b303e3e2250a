# mingw-w64's POSIX names for the C runtime's thread-safe time calls
# (localtime_r over localtime_s), so time code is written once.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
# libstdc++ 12 waits for a jthread stop callback to finish on a semaphore built
# on its own atomic wait, which can miss its wake-up where there is no futex:
# stopping a thread (the watcher, the sweeper, a worker) then hung now and then.
# winpthreads' semaphores have no such fault.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

# The Windows cross build's libraries: built from Debian's source packages into
# QV_WINDOWS_PREFIX by scripts/windows-deps.sh, found through the toolchain's
# find root, and given the same target names the Linux build uses.
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)
if(QV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
find_package(re2 CONFIG REQUIRED)
if(NOT TARGET PkgConfig::RE2)
  add_library(PkgConfig::RE2 INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::RE2 INTERFACE re2::re2)
endif()

# ICU's common library with its stub data: the character properties and case
# mappings the program uses are compiled into the library itself.
find_path(QV_ICU_INCLUDE_DIR unicode/uchar.h REQUIRED)
find_library(QV_ICU_UC icuuc REQUIRED)
find_library(QV_ICU_DATA icudt REQUIRED)
if(NOT TARGET ICU::uc)
  add_library(ICU::uc STATIC IMPORTED)
  set_target_properties(ICU::uc PROPERTIES
    IMPORTED_LOCATION ${QV_ICU_UC}
    INTERFACE_INCLUDE_DIRECTORIES ${QV_ICU_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION
    INTERFACE_LINK_LIBRARIES "${QV_ICU_DATA};advapi32")
endif()

# Test programs run under Wine, in a Wine prefix of the build's own; their test
# cases are listed when ctest runs, not while building.
set(QV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/toolchains/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

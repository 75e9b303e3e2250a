# Shared build settings and the two helpers every module uses.

add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(QV_WERROR)
  target_compile_options(qv_warnings INTERFACE -Werror)
endif()

if(QV_SANITIZE)
  list(JOIN QV_SANITIZE "," qv_sanitizers)
  add_compile_options(-fsanitize=${qv_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${qv_sanitizers})
endif()

# qv_library(storage a.cc b.cc) -> static library qv_storage, alias qv::storage.
function(qv_library name)
  add_library(qv_${name} STATIC ${ARGN})
  add_library(qv::${name} ALIAS qv_${name})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qv_${name} PRIVATE qv_warnings)
endfunction()

# qv_test(NAME storage_test SOURCES a.cc b.cc LIBS qv::storage LABEL unit)
# One GoogleTest binary; every test case becomes a CTest test with the label.
# LOCK names a resource (a keyring entry, say) its tests never share at once.
function(qv_test)
  cmake_parse_arguments(T "" "NAME;LABEL;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qv_warnings GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${T_NAME} PROPERTIES LABELS ${T_LABEL} ${lock} DISCOVERY_TIMEOUT 60)
endfunction()

# qv_bench(NAME storage_bench SOURCES a.cc LIBS qv::storage)
function(qv_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} qv_warnings benchmark::benchmark)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# vistro_test(NAME SOURCES... LIBS ...): one GoogleTest binary with the shared QApplication main.
function(vistro_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vistro_test_main ${T_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VISTRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};VISTRO_SCHEMAS_DIR=${CMAKE_SOURCE_DIR}/../shared/schemas/nfe-3.10;VISTRO_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

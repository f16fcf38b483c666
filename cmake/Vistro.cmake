# The official NF-e 3.10 schema package: beside the project by default, or -DVISTRO_SCHEMAS_DIR=.
if(NOT VISTRO_SCHEMAS_DIR OR NOT EXISTS "${VISTRO_SCHEMAS_DIR}/nfe_v3.10.xsd")
  foreach(cand ${CMAKE_SOURCE_DIR}/../shared/schemas/nfe-3.10 /work/shared/schemas/nfe-3.10)
    if(EXISTS ${cand}/nfe_v3.10.xsd)
      get_filename_component(VISTRO_SCHEMAS_DIR ${cand} ABSOLUTE)
      break()
    endif()
  endforeach()
endif()
set(VISTRO_SCHEMAS_DIR "${VISTRO_SCHEMAS_DIR}" CACHE PATH "Folder of the NF-e 3.10 schemas" FORCE)

# vistro_test(NAME SOURCES... LIBS ...): one GoogleTest binary with the shared QApplication main.
function(vistro_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vistro_test_main ${T_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

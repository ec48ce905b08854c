# linaform_layer(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# One static library per folder, built from every .cpp in it, so adding a file needs no edit here.
# PRIVATE_DEPS are libraries the layer uses inside its .cpp files only: layers above it do not
# get their include paths through it (vsdx/ keeps libzip and pugixml to itself).
function(linaform_layer name)
  cmake_parse_arguments(L "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(linaform_${name} STATIC ${_sources})
    target_include_directories(linaform_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(linaform_${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  else()  # a layer with headers only (so far)
    add_library(linaform_${name} INTERFACE)
    target_include_directories(linaform_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(linaform_${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# linaform_test(<layer> [DEPS <targets>...])
# One GoogleTest program per layer from tests/<layer>/*.cpp, plus the shared test helpers.
# A test folder that is no layer of its own (e.g. hardening) links only its DEPS.
function(linaform_test layer)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(test_${layer} ${_sources})
  set(_own)
  if(TARGET linaform_${layer})
    set(_own linaform_${layer})
  endif()
  target_link_libraries(test_${layer} PRIVATE ${_own} linaform_test_support ${T_DEPS}
                        GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${layer} PRIVATE
    LINAFORM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LINAFORM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(test_${layer} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${layer})
endfunction()

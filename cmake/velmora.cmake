# Helpers shared by the folders' build files.

# velmora_library(NAME DIR [DEPS ...]): a static library from every .cpp below DIR,
# except the paths listed in VELMORA_EXCLUDE_<NAME>.
function(velmora_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(ex IN LISTS VELMORA_EXCLUDE_${name})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# velmora_test(NAME DIR [DEPS ...]): one GoogleTest binary from every *_test.cpp below DIR,
# except the paths listed in VELMORA_EXCLUDE_<NAME>.
# Each test runs with its own VELMORA_MACHINE_ROOT (see tests/support/test_root.h).
function(velmora_test name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(ex IN LISTS VELMORA_EXCLUDE_${name})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE velmora_test_support ${ARGN} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    # One variable per property: a list here would be split apart by the discovery script.
    PROPERTIES ENVIRONMENT "VELMORA_BUILD_DIR=${CMAKE_BINARY_DIR}"
               ENVIRONMENT_MODIFICATION "VELMORA_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
endfunction()

# The build's own code signer: a key pair made once per build folder with velmora-sign, whose
# public half tests trust (VELMORA_BUILD_SIGNER_PUB); velmora_signed_copy signs with it.
set(VELMORA_BUILD_SIGNER_KEY ${CMAKE_BINARY_DIR}/build-signer/signer.pem)
set(VELMORA_BUILD_SIGNER_PUB ${CMAKE_BINARY_DIR}/build-signer/signer.pub)

# velmora_signed_copy(TARGET OUT): OUT is the target's file signed by the build's signer.
function(velmora_signed_copy target out)
  add_custom_command(
    OUTPUT ${out}
    COMMAND $<TARGET_FILE:velmora-sign> sign --key ${VELMORA_BUILD_SIGNER_KEY} $<TARGET_FILE:${target}> -o ${out}
    DEPENDS ${target} velmora-sign velmora_build_signer
    COMMENT "Signing ${out}")
  add_custom_target(${target}_signed ALL DEPENDS ${out})
endfunction()

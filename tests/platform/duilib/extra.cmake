# Window tests on a real X server. The test starts its own (xvfb-run picks a free display), so a
# machine needs nothing more than the packages; label "xvfb".
file(GLOB_RECURSE xvfb_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_xtest.cpp)
add_executable(ui_xvfb_tests ${xvfb_test_sources})
target_link_libraries(ui_xvfb_tests PRIVATE velmora_test_support velmora_src velmora_resources GTest::gtest_main)
find_program(VELMORA_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME ui_xvfb_tests
  COMMAND ${VELMORA_XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:ui_xvfb_tests>)
set_tests_properties(ui_xvfb_tests PROPERTIES LABELS xvfb
  ENVIRONMENT "VELMORA_TEST_X11=1;VELMORA_UI_BACKEND=x11;VELMORA_BUILD_DIR=${CMAKE_BINARY_DIR}")

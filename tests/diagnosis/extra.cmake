# The program that crashes on request, for the crash handler's test.
add_executable(velmora_crash_child ${CMAKE_CURRENT_LIST_DIR}/crash_child_main.cpp)
target_link_libraries(velmora_crash_child PRIVATE velmora_diagnosis)
add_dependencies(diagnosis_tests velmora_crash_child)

# The uploads go up through the installer's own HTTP helpers, as start-up hands them in.
target_link_libraries(diagnosis_tests PRIVATE velmora_src)

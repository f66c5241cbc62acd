# The stand-in program that process tests copy into the sandbox under Windows file names.
add_executable(velmora_test_child ${CMAKE_CURRENT_LIST_DIR}/test_child_main.cpp)
target_link_libraries(velmora_test_child PRIVATE velmora_foundation nlohmann_json::nlohmann_json)

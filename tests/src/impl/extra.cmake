# The SDK client's end of the package-state notices, for the cross-process notice test.
add_executable(velmora_sdk_peer ${CMAKE_CURRENT_LIST_DIR}/sdk_peer_main.cpp)
target_link_libraries(velmora_sdk_peer PRIVATE velmora_ipc nlohmann_json::nlohmann_json)
set_target_properties(velmora_sdk_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/src)
add_dependencies(src_tests velmora_sdk_peer)
# The front end's IPC inputs are sent by the message layer's command-line peer.
add_dependencies(src_tests velmora-ipc)

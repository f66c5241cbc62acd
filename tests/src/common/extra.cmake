# A second process on the local stores, for the cross-process tests of the SQLite layer.
add_executable(velmora_store_peer ${CMAKE_CURRENT_LIST_DIR}/data/store_peer_main.cpp)
target_link_libraries(velmora_store_peer PRIVATE velmora_src)
set_target_properties(velmora_store_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/src)
add_dependencies(src_tests velmora_store_peer)

# The second process of the cross-process registry tests.
add_executable(registry_peer ${CMAKE_CURRENT_LIST_DIR}/registry_peer.cpp)
target_link_libraries(registry_peer PRIVATE velmora_platform)
add_dependencies(platform_tests registry_peer)
target_compile_definitions(platform_tests PRIVATE VELMORA_REGISTRY_PEER="$<TARGET_FILE:registry_peer>")

# Platform tests start the stand-in child program and read the linked-in resources.
add_dependencies(platform_tests velmora_test_child)
target_link_libraries(platform_tests PRIVATE velmora_resources)
target_compile_definitions(platform_tests PRIVATE VELMORA_7Z_SO="${VELMORA_7Z_SO}")

# The channel peer and the independent reader of the ring layout, written from the layout tables.
add_executable(ipc_channel_peer ${CMAKE_CURRENT_LIST_DIR}/channel_peer.cpp)
target_link_libraries(ipc_channel_peer PRIVATE velmora_ipc nlohmann_json::nlohmann_json)
add_test(NAME ipc_ring_oracle
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/ring_oracle.py $<TARGET_FILE:ipc_channel_peer>)
set_tests_properties(ipc_ring_oracle PROPERTIES TIMEOUT 60)


# The text helpers against Python's codecs, urllib and regular expressions.
add_executable(text_oracle_helper ${CMAKE_CURRENT_LIST_DIR}/text_oracle_helper.cpp)
target_link_libraries(text_oracle_helper PRIVATE velmora_foundation)
set_target_properties(text_oracle_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/foundation)
add_test(NAME foundation.TextOracle
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/text_oracle.py $<TARGET_FILE:text_oracle_helper>)

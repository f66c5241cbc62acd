# The text helpers against Python's codecs, urllib and regular expressions.
add_executable(text_oracle_helper ${CMAKE_CURRENT_LIST_DIR}/text_oracle_helper.cpp)
target_link_libraries(text_oracle_helper PRIVATE velmora_foundation)
set_target_properties(text_oracle_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/foundation)
add_test(NAME foundation.TextOracle
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/text_oracle.py $<TARGET_FILE:text_oracle_helper>)

# The MD5 of a sparse file over 4 GiB against md5sum: reads 4 GiB, about 13 s here.
add_test(NAME foundation.Md5BigFile COMMAND foundation_tests --gtest_filter=Md5.BigSparseFileEqualsMd5sum)
set_tests_properties(foundation.Md5BigFile PROPERTIES TIMEOUT 180
  ENVIRONMENT "VELMORA_BIG_FILE_TESTS=1;VELMORA_BUILD_DIR=${CMAKE_BINARY_DIR};VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# The process and shell helpers start the stand-in child program; the resource writer needs the
# linked-in resources and the library they were made from.
add_dependencies(foundation_tests velmora_test_child)
target_link_libraries(foundation_tests PRIVATE velmora_resources)
target_compile_definitions(foundation_tests PRIVATE VELMORA_7Z_SO="${VELMORA_7Z_SO}")
add_dependencies(foundation_tests velmora-reg)

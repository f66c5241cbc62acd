# Helpers of the reporting client's tests and benchmark: the collector runner, the client's
# one-time test configuration, its peer process and the event store as tests read it.
add_library(report_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/collector.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/support/report_client_setup.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/support/report_peer.cpp)
target_include_directories(report_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(report_test_support PUBLIC velmora_report velmora_platform nlohmann_json::nlohmann_json)
target_link_libraries(report_tests PRIVATE report_test_support)
add_dependencies(report_tests velmora-collector)

# The codec and the package pipeline against an independent Python reader and writer (with the
# openssl tool for the ciphers).
add_executable(codec_oracle_helper ${CMAKE_CURRENT_LIST_DIR}/codec_oracle_helper.cpp)
target_link_libraries(codec_oracle_helper PRIVATE velmora_report nlohmann_json::nlohmann_json)
set_target_properties(codec_oracle_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/report)
add_test(NAME report.CodecOracle
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/codec_oracle.py $<TARGET_FILE:codec_oracle_helper>)
set_tests_properties(report.CodecOracle PROPERTIES TIMEOUT 120)

# The program the log tests place into the sandbox.
add_executable(report_log_peer ${CMAKE_CURRENT_LIST_DIR}/utils/log/log_peer_main.cpp)
target_link_libraries(report_log_peer PRIVATE velmora_report nlohmann_json::nlohmann_json)
set_target_properties(report_log_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/report)
add_dependencies(report_tests report_log_peer)

# The bounded fuzz of what comes from the network, in a build of its own with the address and
# undefined-behaviour sanitizers (left out when the whole tree is built with a sanitizer).
if(NOT VELMORA_SANITIZE)
  set(report_src ${PROJECT_SOURCE_DIR}/src/report)
  add_executable(report_reply_fuzz ${CMAKE_CURRENT_LIST_DIR}/reply_fuzz.cpp
    ${report_src}/codec/tag_containers.cpp ${report_src}/codec/tag_reader.cpp ${report_src}/codec/tag_writer.cpp
    ${report_src}/codec/report_messages.cpp ${report_src}/package_crypto.cpp ${report_src}/reply_parsing.cpp)
  target_include_directories(report_reply_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(report_reply_fuzz PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                                   -fno-omit-frame-pointer)
  target_link_options(report_reply_fuzz PRIVATE -fsanitize=address,undefined)
  target_link_libraries(report_reply_fuzz PRIVATE OpenSSL::Crypto ZLIB::ZLIB)
  set_target_properties(report_reply_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/report)
  add_test(NAME report.ReplyDecoderFuzz COMMAND report_reply_fuzz 300000 60)
  set_tests_properties(report.ReplyDecoderFuzz PROPERTIES TIMEOUT 180
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()

# The second process of the client's cross-process tests (machine GUID, store, kill and restart).
add_executable(report_client_peer ${CMAKE_CURRENT_LIST_DIR}/report_client_peer.cpp)
target_link_libraries(report_client_peer PRIVATE velmora_report nlohmann_json::nlohmann_json)
set_target_properties(report_client_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/report)
add_dependencies(report_tests report_client_peer)

# The installer's end-to-end runs use the collector too.
target_link_libraries(src_tests PRIVATE report_test_support)
add_dependencies(src_tests velmora-collector)

# The downloader's test server: linked into the tests, and as a program for bench/ scripts.
add_library(slicedl_test_server STATIC ${CMAKE_CURRENT_LIST_DIR}/support/range_server.cpp)
target_include_directories(slicedl_test_server PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(slicedl_test_server PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

add_executable(slicedl-testserver ${CMAKE_CURRENT_LIST_DIR}/support/range_server_main.cpp)
target_link_libraries(slicedl-testserver PRIVATE slicedl_test_server)

if(TARGET slicedl_tests)
  target_link_libraries(slicedl_tests PRIVATE slicedl_test_server)
  # The crash/restart test runs the command-line front.
  add_dependencies(slicedl_tests slicedl-get velmora-devserver)
endif()

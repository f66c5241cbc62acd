# The include check of scripts/test on small trees of its own.
add_test(NAME scripts.CheckIncludes COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_includes_test.py)

# The report front's tests read the reporting client's event store.
target_link_libraries(report_events_tests PRIVATE report_test_support)

# The tray: its icon on the bus and the real executable driven through it.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/tray)

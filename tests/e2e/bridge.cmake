# The command bridge in real WebKit windows.
add_executable(bridge_harness ${CMAKE_CURRENT_SOURCE_DIR}/bridge/bridge_harness.cpp)
target_link_libraries(bridge_harness PRIVATE pelmora_core pelmora_shell)
add_test(NAME e2e_bridge
         COMMAND ${PELMORA_RUN_GUI} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/bridge/bridge_e2e.py
                 $<TARGET_FILE:bridge_harness> ${CMAKE_CURRENT_SOURCE_DIR}/bridge)
set_tests_properties(e2e_bridge PROPERTIES LABELS e2e TIMEOUT 120)
